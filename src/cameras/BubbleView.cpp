#include "cameras/BubbleView.h"

#include "cameras/NoSignal.h"
#include "cameras/RingBand.h"
#include "settings/DisplayWatch.h"
#include "theme/Theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace zelvo {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
// The moving rings repaint about 30 times a second: their slowest turn is a colour drift of seconds.
constexpr int tickMs = 33;
// The ring eases to a new level in this time.
constexpr qint64 levelEaseMs = 120;
// A camera frame paints at once when the last paint is at least this old; the tick then waits a little
// longer than a frame, so that it paints only when frames stop.
constexpr int frameGapMs = 28;
constexpr int tickAfterFrameMs = 45;

// Three box passes over the alpha channel come close to a Gaussian blur of the given radius.
void blurAlpha(QImage& image, int radius) {
    if (radius < 1) {
        return;
    }
    const int width = image.width();
    const int height = image.height();
    std::vector<int> line(static_cast<size_t>(std::max(width, height)));
    const auto pass = [&](bool horizontal) {
        const int length = horizontal ? width : height;
        const int lines = horizontal ? height : width;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> uchar& {
                return horizontal ? image.scanLine(l)[i * 4 + 3] : image.scanLine(i)[l * 4 + 3];
            };
            for (int i = 0; i < length; ++i) {
                line[static_cast<size_t>(i)] = at(i);
            }
            int sum = 0;
            const int window = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i) {
                sum += line[static_cast<size_t>(std::clamp(i, 0, length - 1))];
            }
            for (int i = 0; i < length; ++i) {
                at(i) = static_cast<uchar>(sum / window);
                sum += line[static_cast<size_t>(std::min(i + radius + 1, length - 1))];
                sum -= line[static_cast<size_t>(std::max(i - radius, 0))];
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    // Only alpha was blurred: make the colour black premultiplied again.
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
        }
    }
}

// Copies `count` pixels from `source` to `out`, read backwards from `source` when `reversed` (a mirrored
// row), and gives all of them ANDed together: a row whose result is opaque is opaque throughout.
QRgb copyRow(QRgb* out, const QRgb* source, int count, bool reversed) {
    int x = 0;
    QRgb all = ~QRgb{0};
#if defined(__SSE2__)
    __m128i every = _mm_set1_epi32(-1);
    for (; x + 4 <= count; x += 4) {
        __m128i four =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(reversed ? source - x - 3 : source + x));
        if (reversed) {
            four = _mm_shuffle_epi32(four, _MM_SHUFFLE(0, 1, 2, 3));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), four);
        every = _mm_and_si128(every, four);
    }
    every = _mm_and_si128(every, _mm_shuffle_epi32(every, _MM_SHUFFLE(1, 0, 3, 2)));
    every = _mm_and_si128(every, _mm_shuffle_epi32(every, _MM_SHUFFLE(2, 3, 0, 1)));
    all = static_cast<QRgb>(_mm_cvtsi128_si32(every));
#endif
    for (; x < count; ++x) {
        out[x] = reversed ? source[-x] : source[x];
        all &= out[x];
    }
    return all;
}

// Under the picture, where the camera's frame leaves gaps.
QColor darkGround() {
    return QColor::fromRgbF(0.08f, 0.08f, 0.08f);
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

BubbleView::BubbleView(std::shared_ptr<PreviewSurface> preview, QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)), ringColor_(QColor(0x0A, 0x84, 0xFF)) {
    for (const uint32_t hex : hexes(ChameleonPalette::neon)) {
        chameleonColors_.push_back(QColor::fromRgb(hex));
    }
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    clock = [started] { return static_cast<double>(started->elapsed()) / 1000.0; };
    animationTimer_.setInterval(tickMs);
    connect(&animationTimer_, &QTimer::timeout, this, &BubbleView::tick);
    connect(preview_.get(), &PreviewSurface::frameChanged, this, &BubbleView::frameArrived);
    QPointer<BubbleView> weak(this);
    connect(&DisplayWatch::shared(), &DisplayWatch::displaysChanged, this, [weak] {
        if (weak) {
            weak->reconnect();
        }
    });
    restyle();
}

BubbleView::~BubbleView() = default;

// The setters that the preferences are applied through at every show work the layers out again only when
// something changed: a shadow and a halo take a while to blur.
void BubbleView::setShape(BubbleShape shape) {
    if (std::exchange(shape_, shape) != shape) {
        relayout();
    }
}

void BubbleView::setCameraOnly(bool cameraOnly) {
    cameraOnly_ = cameraOnly;
    relayout();
}

void BubbleView::setSoftShadow(bool soft) {
    if (std::exchange(softShadow_, soft) != soft) {
        restyle();
    }
}

void BubbleView::setCorner(double corner) {
    if (std::exchange(corner_, corner) != corner) {
        relayout();
    }
}

void BubbleView::setWeight(double weight) {
    if (std::exchange(weight_, weight) != weight) {
        restyle();
    }
}

void BubbleView::setStyle(RingStyle style) {
    if (std::exchange(style_, style) != style) {
        restyle();
    }
}

void BubbleView::setRingColor(const QColor& color) {
    if (std::exchange(ringColor_, color) != color) {
        restyle();
    }
}

void BubbleView::setChameleonColors(std::vector<QColor> colors) {
    if (colors != chameleonColors_) {
        chameleonColors_ = std::move(colors);
        restyle();
    }
}

void BubbleView::setNameTag(std::optional<NameTag::Text> tag) {
    if (tag != nameTag_) {
        nameTag_ = std::move(tag);
        nameKey_.clear();
        relayout();
    }
}

RingStyle BubbleView::effectiveStyle() const {
    return cameraOnly_ ? RingStyle::none : style_;
}

void BubbleView::setLevel(double level) {
    if (cameraOnly_ || effectiveStyle() == RingStyle::none) {
        level_ = level;
        levelSince_.invalidate();
        return;
    }
    levelFrom_ = shownLevel();
    level_ = level;
    levelSince_.start();
    updateAnimationTimer();
}

// The ring follows the level on the paints, which run while the level eases: without a timer of its
// own, so that a level that never rests adds no wake-ups.
double BubbleView::shownLevel() const {
    if (!levelEasing()) {
        return level_;
    }
    return levelFrom_ + (level_ - levelFrom_) * static_cast<double>(levelSince_.elapsed()) / levelEaseMs;
}

bool BubbleView::levelEasing() const {
    return levelSince_.isValid() && levelSince_.elapsed() < levelEaseMs;
}

BubbleView::RingLook BubbleView::look() const {
    return lookAt(level_);
}

BubbleView::RingLook BubbleView::lookAt(double x) const {
    RingLook look;
    const RingStyle s = effectiveStyle();
    look.ring = s == RingStyle::fine || s == RingStyle::classic;
    look.rainbow = s == RingStyle::chameleon;
    look.glow = s == RingStyle::aurora || s == RingStyle::chameleon;
    look.halo = !cameraOnly_ && softShadow_ && s != RingStyle::none;
    switch (s) {
    case RingStyle::chameleon:
        look.rainbowWidth = (3.4 * x + 2.6) * weight_;
        look.glowWidth = look.rainbowWidth;
        look.glowShadowOpacity = 0.6 * x + 0.35;
        break;
    case RingStyle::fine:
        look.ringWidth = (1.4 * x + 1.6) * weight_;
        look.ringOpacity = 0.95;
        break;
    case RingStyle::aurora:
        look.glowWidth = (1.5 * x + 1.5) * weight_;
        look.glowOpacity = 0.25 * x + 0.75;
        look.glowShadowOpacity = 0.95;
        break;
    case RingStyle::classic:
        look.ringWidth = (7 * x + 3.5) * weight_;
        look.ringOpacity = 0.2 * x + 0.8;
        break;
    case RingStyle::none:
        break;
    }
    return look;
}

QColor BubbleView::accentColor() const {
    if (style_ == RingStyle::chameleon && !chameleonColors_.empty()) {
        return chameleonColors_.front();
    }
    return ringColor_;
}

std::shared_ptr<PreviewSurface> BubbleView::lendPreview() {
    lent_ = true;
    // The borrower paints at a size of its own: the camera's whole picture.
    preview_->setShownSize(QSize());
    // Without the picture, the backdrop shows inside the outline too.
    backdropValid_ = false;
    update();
    return preview_;
}

void BubbleView::takeBackPreview() {
    if (!lent_) {
        return;
    }
    lent_ = false;
    pictureStale_ = true;
    relayout();
    repaint();
}

void BubbleView::setMirrored(bool on) {
    preview_->setMirrored(on);
}

void BubbleView::reconnect() {
    // The picture comes from the session, not from a display: only the pixel scale may have changed.
    const bool mirrored = preview_->mirrored();
    preview_->setMirrored(mirrored);
    relayout();
}

QRectF BubbleView::videoRect() const {
    const QRectF bounds = rect();
    return cameraOnly_ ? bounds : bounds.adjusted(pad, pad, -pad, -pad);
}

double BubbleView::cornerRadius(double side) const {
    return std::min(side * corner_, side / 2);
}

QPainterPath BubbleView::outline() const {
    const QRectF v = videoRect();
    const double side = std::min(v.width(), v.height());
    QPainterPath path;
    if (cameraOnly_) {
        path.addRect(v);
    } else if (shape_ == BubbleShape::circle) {
        path.addEllipse(v);
    } else {
        const double radius = cornerRadius(side);
        path.addRoundedRect(v, radius, radius);
    }
    return path;
}

std::optional<QRectF> BubbleView::nameFrame() const {
    return nameFrame_;
}

void BubbleView::restyle() {
    backdropValid_ = false;
    updateAnimationTimer();
    update();
}

void BubbleView::relayout() {
    pictureStale_ = true;
    outlineMask_ = QImage();
    if (!lent_) {
        const QSizeF shown = videoRect().size() * devicePixelRatioF();
        preview_->setShownSize(
            QSize(static_cast<int>(std::ceil(shown.width())), static_cast<int>(std::ceil(shown.height()))));
    }
    layoutNameTag();
    restyle();
}

void BubbleView::layoutNameTag() {
    if (!nameTag_ || cameraOnly_) {
        nameFrame_.reset();
        return;
    }
    const QRectF r = rect().adjusted(pad, pad, -pad, -pad);
    const double s = std::min(r.width(), r.height());
    const double size = s * 0.085 >= 17 ? 17 : std::round(std::max(s * 0.085, 11.0));
    const double scale = window() != nullptr && window()->windowHandle() != nullptr
                             ? window()->windowHandle()->devicePixelRatio()
                             : 2.0;
    const QString key = nameTag_->name + '|' + nameTag_->role + '|' + QString::number(size) + '|' +
                        QString::number(scale) + '|' + QString::number(width());
    if (key != nameKey_) {
        nameKey_ = key;
        ++nameRenders_;
        if (auto rendered = NameTag::image(nameTag_->name, nameTag_->role, size, width() - 6, scale)) {
            nameImage_ = rendered->image;
            nameSize_ = QSizeF(rendered->size.width, rendered->size.height);
        } else {
            nameImage_ = QImage();
        }
    }
    if (nameImage_.isNull()) {
        nameFrame_.reset();
        return;
    }
    // The label's lower edge sits 2 points above the view's bottom edge.
    nameFrame_ = QRectF(r.center().x() - nameSize_.width() / 2, height() - 2 - nameSize_.height(), nameSize_.width(),
                        nameSize_.height());
}

void BubbleView::updateAnimationTimer() {
    const RingStyle s = effectiveStyle();
    const bool easing = levelEasing();
    const bool animated = isVisible() && s != RingStyle::none &&
                          (s == RingStyle::chameleon || s == RingStyle::aurora || easing);
    if (animated && !animationTimer_.isActive()) {
        animationTimer_.start(tickMs);
    } else if (!animated) {
        animationTimer_.stop();
    }
}

void BubbleView::frameArrived() {
    pictureStale_ = true;
    frameSincePaint_ = true;
    if (lent_) {
        return;
    }
    if (!animationTimer_.isActive()) {
        update(videoRect().toAlignedRect());
        return;
    }
    // While the ring moves, the picture and the ring share one paint: at the camera's pace while frames
    // come in, on the ticks when they stop.
    if (!sincePaint_.isValid() || sincePaint_.elapsed() >= frameGapMs) {
        update();
        animationTimer_.start(tickAfterFrameMs);
    }
}

void BubbleView::tick() {
    if (animationTimer_.interval() != tickMs) {
        animationTimer_.start(tickMs);
    }
    update(frameSincePaint_ && !lent_ ? QRegion(rect()) : ringRegion());
    // This paint shows where the level came to rest: a still ring stops ticking.
    if (!levelEasing()) {
        updateAnimationTimer();
    }
}

QRegion BubbleView::ringRegion() const {
    const std::optional<QRect> inner = coveredRect();
    return inner ? QRegion(rect()).subtracted(QRegion(*inner)) : QRegion(rect());
}

std::optional<QRect> BubbleView::coveredRect() const {
    if (lent_ || cameraOnly_) {
        return std::nullopt;
    }
    // Inside the outline the picture covers the halo and the glow; only the rings reach in, at most
    // half their widest width.
    const RingLook widest = lookAt(1.0);
    const double reach = std::max(widest.ringWidth, widest.rainbowWidth) / 2 + 2;
    const QRectF v = videoRect();
    double insetX = 0;
    double insetY = 0;
    if (shape_ == BubbleShape::circle) {
        // The largest rectangle inside the ellipse.
        insetX = v.width() / 2 * (1 - std::numbers::sqrt2 / 2);
        insetY = v.height() / 2 * (1 - std::numbers::sqrt2 / 2);
    } else {
        insetX = insetY = cornerRadius(std::min(v.width(), v.height())) * (1 - std::numbers::sqrt2 / 2);
    }
    const QRectF inner = v.adjusted(insetX + reach, insetY + reach, -insetX - reach, -insetY - reach);
    if (inner.width() < 2 || inner.height() < 2) {
        return std::nullopt;
    }
    const QPoint topLeft(static_cast<int>(std::ceil(inner.left())), static_cast<int>(std::ceil(inner.top())));
    const QPoint bottomRight(static_cast<int>(std::floor(inner.right())) - 1,
                             static_cast<int>(std::floor(inner.bottom())) - 1);
    return QRect(topLeft, bottomRight);
}

QSize BubbleView::pixelSize() const {
    const double scale = devicePixelRatioF();
    return QSize(static_cast<int>(std::ceil(width() * scale)), static_cast<int>(std::ceil(height() * scale)));
}

double BubbleView::seconds() const {
    return clock ? clock() : 0.0;
}

// The palette colour at time t of a cycle that steps through every colour once in 14 s, shifted by
// `phase` colours.
QColor BubbleView::paletteColorAt(double t, double phase) const {
    const auto n = static_cast<double>(chameleonColors_.size());
    if (chameleonColors_.empty()) {
        return ringColor_;
    }
    const double position = std::fmod(t / 14.0 * n + phase, n);
    const auto index = static_cast<size_t>(std::floor(position));
    const QColor& a = chameleonColors_[index % chameleonColors_.size()];
    const QColor& b = chameleonColors_[(index + 1) % chameleonColors_.size()];
    return mix(a, b, position - std::floor(position));
}

// The outline filled with `color` and blurred by `radius` points, in device pixels.
QImage BubbleView::blurredShape(double radius, const QColor& color) const {
    const double scale = devicePixelRatioF();
    QImage mask(pixelSize(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.fillPath(outline(), color);
    painter.end();
    blurAlpha(mask, static_cast<int>(std::round(radius / 2 * scale)));
    return mask;
}

std::optional<QColor> BubbleView::haloTint(double t) const {
    if (!lookAt(shownLevel()).halo) {
        return std::nullopt;
    }
    return effectiveStyle() == RingStyle::chameleon && !chameleonColors_.empty() ? paletteColorAt(t, 0)
                                                                                 : ringColor_;
}

// The halo (opacity 0.38) under the drop shadow, as one picture: the blurred shapes are made once per
// outline and style, and tinting them is one pass over the halo's pixels that show.
void BubbleView::prepareBackdrop(double t) {
    const double scale = devicePixelRatioF();
    // Worked out again only when what they are drawn from changed (not at every show or restyle).
    const LayerKey drawnFrom{pixelSize(), scale, size(), shape_, corner_, softShadow_, cameraOnly_,
                             lookAt(shownLevel()).halo};
    if (layersKey_ != drawnFrom) {
        layersKey_ = drawnFrom;
        backdropValid_ = false;
        shadowLayer_ = QImage(pixelSize(), QImage::Format_ARGB32_Premultiplied);
        shadowLayer_.fill(Qt::transparent);
        if (!cameraOnly_) {
            const QImage shape = blurredShape(softShadow_ ? 13 : 5, Qt::black);
            QPainter painter(&shadowLayer_);
            painter.setOpacity(softShadow_ ? 0.32 : 0.22);
            painter.drawImage(QPointF(0, (softShadow_ ? 6 : 2) * scale), shape);
        }
        haloLayer_ = QImage();
        if (lookAt(shownLevel()).halo) {
            haloLayer_ = QImage(pixelSize(), QImage::Format_ARGB32_Premultiplied);
            haloLayer_.fill(Qt::transparent);
            QPainter painter(&haloLayer_);
            painter.setOpacity(0.38);
            painter.drawImage(0, 0, blurredShape(11, Qt::black));
        }
    }
    if (!backdropValid_ || backdrop_.size() != pixelSize()) {
        backdropValid_ = true;
        backdropTint_.reset();
        backdrop_ = shadowLayer_.copy();
        backdrop_.setDevicePixelRatio(scale);
        listHalo();
    }
    const std::optional<QColor> tint = haloTint(t);
    const std::optional<QRgb> key = tint && !haloPixels_.empty() ? std::optional(tint->rgba()) : std::nullopt;
    if (key == backdropTint_) {
        return;
    }
    backdropTint_ = key;
    auto* out = reinterpret_cast<QRgb*>(backdrop_.bits());
    if (!tint) {
        for (const HaloPixel& p : haloPixels_) {
            out[p.offset] = qRgba(0, 0, 0, p.shadow);
        }
        return;
    }
    const int tintAlpha = tint->alpha();
    const unsigned channels[3] = {static_cast<unsigned>(tint->red()), static_cast<unsigned>(tint->green()),
                                  static_cast<unsigned>(tint->blue())};
    for (const HaloPixel& p : haloPixels_) {
        const int s = p.shadow;
        // The halo in its tint, then the black shadow over it.
        const unsigned under =
            tintAlpha == 255 ? p.under : static_cast<unsigned>((p.halo * tintAlpha + 127) / 255 * (255 - s));
        out[p.offset] = qRgba(static_cast<int>((under * channels[0] + 32512) / 65025),
                              static_cast<int>((under * channels[1] + 32512) / 65025),
                              static_cast<int>((under * channels[2] + 32512) / 65025),
                              s + static_cast<int>((under + 127) / 255));
    }
}

// The halo's pixels that show: outside the outline while the picture covers its inside.
void BubbleView::listHalo() {
    haloPixels_.clear();
    if (haloLayer_.isNull() || haloLayer_.size() != shadowLayer_.size()) {
        return;
    }
    const int width = haloLayer_.width();
    const int height = haloLayer_.height();
    const bool skips = !lent_ && static_cast<int>(outlineRows_.size()) == height;
    for (int y = 0; y < height; ++y) {
        const auto* shadow = reinterpret_cast<const QRgb*>(shadowLayer_.constScanLine(y));
        const auto* halo = reinterpret_cast<const QRgb*>(haloLayer_.constScanLine(y));
        const OutlineRow row =
            skips ? outlineRows_[static_cast<size_t>(y)] : OutlineRow{width, width, width, width, 0};
        const auto list = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                if (qAlpha(halo[x]) > 0) {
                    const int s = qAlpha(shadow[x]);
                    const int h = qAlpha(halo[x]);
                    haloPixels_.push_back({static_cast<uint32_t>(y * width + x),
                                           static_cast<uint16_t>(h * (255 - s)), static_cast<uint8_t>(s),
                                           static_cast<uint8_t>(h)});
                }
            }
        };
        list(0, row.wholeFrom);
        list(row.wholeTo, width);
    }
}

// The picture on a dark ground, cut to the outline with its smooth edge, in device pixels.
void BubbleView::preparePicture() {
    pictureStale_ = false;
    const double scale = devicePixelRatioF();
    prepareOutline();
    if (picture_.size() != pixelSize()) {
        picture_ = QImage(pixelSize(), QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(scale);
    }
    const QRectF v = videoRect();
    QPainter painter(&picture_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(v, darkGround());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(v);
    preview_->paint(painter, v);
    if (preview_->signalLost()) {
        paintNoSignal(painter, v);
    }
    if (!cameraOnly_) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(v, outlineMask_, QRectF(v.topLeft() * scale, v.size() * scale));
    }
}

// The outline's smooth-edged mask, and where in each row it covers whole pixels.
void BubbleView::prepareOutline() {
    if (outlineMask_.size() == pixelSize()) {
        return;
    }
    outlineMask_ = QImage(pixelSize(), QImage::Format_ARGB32_Premultiplied);
    outlineMask_.fill(Qt::transparent);
    outlineMask_.setDevicePixelRatio(devicePixelRatioF());
    {
        QPainter painter(&outlineMask_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(), Qt::black);
    }
    const int width = outlineMask_.width();
    outlineRows_.assign(static_cast<size_t>(outlineMask_.height()), {width, width, width, width, 0});
    edgeAlpha_.clear();
    for (int y = 0; y < outlineMask_.height(); ++y) {
        const auto* mask = reinterpret_cast<const QRgb*>(outlineMask_.constScanLine(y));
        // The outline is convex: one run of touched pixels per row, and one of whole pixels within it.
        int edgeFrom = 0;
        while (edgeFrom < width && qAlpha(mask[edgeFrom]) == 0) {
            ++edgeFrom;
        }
        int edgeTo = width;
        while (edgeTo > edgeFrom && qAlpha(mask[edgeTo - 1]) == 0) {
            --edgeTo;
        }
        int wholeFrom = edgeFrom;
        while (wholeFrom < edgeTo && qAlpha(mask[wholeFrom]) != 255) {
            ++wholeFrom;
        }
        int wholeTo = wholeFrom;
        while (wholeTo < edgeTo && qAlpha(mask[wholeTo]) == 255) {
            ++wholeTo;
        }
        if (edgeTo > edgeFrom) {
            // A row without whole pixels keeps its empty run at its end.
            if (wholeTo == wholeFrom) {
                wholeFrom = wholeTo = edgeTo;
            }
            outlineRows_[static_cast<size_t>(y)] = {edgeFrom, wholeFrom, wholeTo, edgeTo, edgeAlpha_.size()};
            for (int x = edgeFrom; x < wholeFrom; ++x) {
                edgeAlpha_.push_back(static_cast<uint8_t>(qAlpha(mask[x])));
            }
            for (int x = wholeTo; x < edgeTo; ++x) {
                edgeAlpha_.push_back(static_cast<uint8_t>(qAlpha(mask[x])));
            }
        }
    }
    backdropValid_ = false;
}

void BubbleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void BubbleView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
}

void BubbleView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    animationTimer_.stop();
}

void BubbleView::prepareBand() {
    const RingLook widest = lookAt(1.0);
    // The aurora's glow breathes out to a radius of 13 × weight, the chameleon's stays at 6.
    const double glowRadius = effectiveStyle() == RingStyle::aurora ? 13 * weight_ : 6.0;
    const double widestStroke = std::max(
        {widest.ringWidth, widest.rainbowWidth, widest.glow ? widest.glowWidth + 2 * glowRadius : 0.0});
    const double reach = widestStroke / 2 + 1;
    const QRectF v = videoRect();
    const bool ellipse = shape_ == BubbleShape::circle && !cameraOnly_;
    const double corner = cameraOnly_ || ellipse ? 0 : cornerRadius(std::min(v.width(), v.height()));
    // The gradient turns round the middle pixel of the view.
    const RingBand::Shape shape{.pixels = pixelSize(),
                                .scale = devicePixelRatioF(),
                                .video = v,
                                .corner = corner,
                                .ellipse = ellipse,
                                .reach = reach,
                                .centre = QPointF(rect().center()) * devicePixelRatioF()};
    if (band_.shape() != shape) {
        band_.build(shape);
    }
}

void BubbleView::paintEvent(QPaintEvent*) {
    sincePaint_.restart();
    frameSincePaint_ = false;
    const RingStyle s = effectiveStyle();
    const double t = seconds();
    // The widths and opacities follow the shown level, which eases towards the target.
    const RingLook now = lookAt(shownLevel());
    const double scale = devicePixelRatioF();

    // Each paint composes one picture: the halo and drop shadow, the glow, the camera picture and the
    // ring, in that order.
    prepareOutline();
    prepareBackdrop(t);
    if (frame_.size() != backdrop_.size()) {
        frame_ = QImage(backdrop_.size(), QImage::Format_ARGB32_Premultiplied);
    }
    // Inside the outline the opaque picture hides the backdrop and the glow.
    const bool hidesInside = !lent_ && static_cast<int>(outlineRows_.size()) == frame_.height();
    if (hidesInside) {
        for (int y = 0; y < frame_.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(backdrop_.constScanLine(y));
            auto* to = reinterpret_cast<QRgb*>(frame_.scanLine(y));
            const OutlineRow& row = outlineRows_[static_cast<size_t>(y)];
            std::memcpy(to, from, static_cast<size_t>(row.wholeFrom) * sizeof(QRgb));
            std::memcpy(to + row.wholeTo, from + row.wholeTo,
                        static_cast<size_t>(frame_.width() - row.wholeTo) * sizeof(QRgb));
        }
    } else {
        std::memcpy(frame_.bits(), backdrop_.constBits(), static_cast<size_t>(frame_.sizeInBytes()));
    }
    if (now.glow || now.ring || now.rainbow) {
        prepareBand();
    }
    // Two pixels in from the outline every pixel is whole inside it.
    const double hiddenFrom = hidesInside ? -2 / scale : -std::numeric_limits<double>::infinity();

    // Glow of the aurora and chameleon rings: the outline's light, widening strokes that fade out.
    if (now.glow) {
        const bool aurora = s == RingStyle::aurora;
        const QColor light = aurora ? ringColor_ : paletteColorAt(t, 0);
        const double radius = aurora ? (6 + 7 * (0.5 - 0.5 * std::cos(twoPi * t / 4.8))) * weight_ : 6.0;
        std::vector<RingBand::Stroke> strokes;
        for (int k = 4; k >= 1; --k) {
            strokes.push_back({now.glowWidth + radius * k / 2, now.glowShadowOpacity * 0.22 / k});
        }
        band_.stroke(frame_, light, strokes, hiddenFrom);
        if (aurora) {
            const RingBand::Stroke line{now.glowWidth, 0.85 * now.glowOpacity};
            band_.stroke(frame_, ringColor_, {&line, 1}, hiddenFrom);
        }
    }

    // The picture: a frame at the shown size straight from the camera, anything else made once per frame.
    if (!lent_ && !blendLiveFrame()) {
        if (pictureStale_ || picture_.size() != pixelSize()) {
            preparePicture();
        }
        blendPicture();
    }

    if (now.ring) {
        const RingBand::Stroke line{now.ringWidth, now.ringOpacity};
        band_.stroke(frame_, ringColor_, {&line, 1});
    }
    if (now.rainbow && !chameleonColors_.empty()) {
        // A conic gradient of the palette, closed on its first colour, that turns once every 6 s while its
        // colours step round every 14 s.
        const size_t n = chameleonColors_.size();
        std::vector<std::array<double, 4>> stops;
        for (size_t i = 0; i <= n; ++i) {
            const QColor c = paletteColorAt(t, static_cast<double>(i % n));
            stops.push_back({c.redF(), c.greenF(), c.blueF(), c.alphaF()});
        }
        RingBand::Gradient gradient;
        for (size_t i = 0; i < gradient.size(); ++i) {
            const double at = (static_cast<double>(i) + 0.5) / static_cast<double>(gradient.size()) *
                              static_cast<double>(n);
            const auto index = std::min(static_cast<size_t>(at), n - 1);
            const double f = at - static_cast<double>(index);
            const auto& a = stops[index];
            const auto& b = stops[index + 1];
            const auto channel = [&](size_t k) {
                return static_cast<int>((a[k] + (b[k] - a[k]) * f) * 255 + 0.5);
            };
            gradient[i] = qPremultiply(qRgba(channel(0), channel(1), channel(2), channel(3)));
        }
        band_.conic(frame_, gradient, 90 - 360.0 * std::fmod(t, 6.0) / 6.0, now.rainbowWidth);
    }

    frame_.setDevicePixelRatio(scale);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, frame_);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (nameFrame_ && !nameImage_.isNull()) {
        painter.drawImage(*nameFrame_, nameImage_);
    }
}

// A camera frame at exactly the video's pixel size, on the dark ground, cut to the outline and blended
// over the frame without an intermediate picture. False when the frame needs cropping or scaling, or
// "Sin señal" shows.
bool BubbleView::blendLiveFrame() {
    const double scale = devicePixelRatioF();
    const QRectF exact(videoRect().topLeft() * scale, videoRect().size() * scale);
    const QRect area = exact.toAlignedRect();
    const PixelBufferRef buffer = preview_->frame();
    if (!buffer || buffer->format() != PixelFormat::bgra || preview_->signalLost() || QRectF(area) != exact ||
        buffer->width() != area.width() || buffer->height() != area.height() ||
        !frame_.rect().contains(area) || static_cast<int>(outlineRows_.size()) != frame_.height()) {
        return false;
    }
    // A later paint that cannot take this way makes its picture afresh.
    pictureStale_ = true;
    const QRgb ground = darkGround().rgba();
    const auto opaque = [ground](QRgb p) {
        const int keep = 255 - qAlpha(p);
        return keep == 0 ? p
                         : qRgba(qRed(p) + (qRed(ground) * keep + 127) / 255,
                                 qGreen(p) + (qGreen(ground) * keep + 127) / 255,
                                 qBlue(p) + (qBlue(ground) * keep + 127) / 255, 255);
    };
    const bool mirrored = preview_->mirrored();
    const int left = area.left();
    const int right = area.right();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(
            buffer->data(0) + static_cast<std::ptrdiff_t>(y - area.top()) * buffer->stride(0));
        auto* out = reinterpret_cast<QRgb*>(frame_.scanLine(y));
        const OutlineRow& row = outlineRows_[static_cast<size_t>(y)];
        const int wholeFrom = std::clamp(row.wholeFrom, left, right + 1);
        const int wholeTo = std::clamp(row.wholeTo, wholeFrom, right + 1);
        const QRgb all = copyRow(out + wholeFrom, source + (mirrored ? right - wholeFrom : wholeFrom - left),
                                 wholeTo - wholeFrom, mirrored);
        // A camera's frames are opaque; anything else shows the ground through.
        if (qAlpha(all) != 255) {
            for (int x = wholeFrom; x < wholeTo; ++x) {
                out[x] = opaque(out[x]);
            }
        }
        // The smooth edge: the picture scaled by the mask, over what is there.
        const uint8_t* edgeAlpha = edgeAlpha_.data() + row.edgeAlpha;
        const auto edge = [&](int x) {
            const int m = *edgeAlpha++;
            if (m == 0 || x < left || x > right) {
                return;
            }
            const QRgb p = opaque(source[mirrored ? right - x : x - left]);
            const int keep = 255 - m;
            const QRgb u = out[x];
            out[x] = qRgba((qRed(p) * m + 127) / 255 + (qRed(u) * keep + 127) / 255,
                           (qGreen(p) * m + 127) / 255 + (qGreen(u) * keep + 127) / 255,
                           (qBlue(p) * m + 127) / 255 + (qBlue(u) * keep + 127) / 255,
                           m + (qAlpha(u) * keep + 127) / 255);
        };
        for (int x = row.edgeFrom; x < row.wholeFrom; ++x) {
            edge(x);
        }
        for (int x = row.wholeTo; x < row.edgeTo; ++x) {
            edge(x);
        }
    }
    return true;
}

// The picture over the frame, where it shows: it is opaque inside the outline.
void BubbleView::blendPicture() {
    const QRect area =
        QRectF(videoRect().topLeft() * devicePixelRatioF(), videoRect().size() * devicePixelRatioF())
            .toAlignedRect()
            .intersected(frame_.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(picture_.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(frame_.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = from[x];
            const int alpha = qAlpha(p);
            if (alpha == 255) {
                to[x] = p;
            } else if (alpha != 0) {
                const int keep = 255 - alpha;
                const QRgb u = to[x];
                to[x] =
                    qRgba(qRed(p) + (qRed(u) * keep + 127) / 255, qGreen(p) + (qGreen(u) * keep + 127) / 255,
                          qBlue(p) + (qBlue(u) * keep + 127) / 255, alpha + (qAlpha(u) * keep + 127) / 255);
            }
        }
    }
}

void BubbleView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (onHover) {
        onHover(true);
    }
}

void BubbleView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (onHover) {
        onHover(false);
    }
}

void BubbleView::mousePressEvent(QMouseEvent* event) {
    if (onHover) {
        onHover(true);
    }
    // Passed on: the panel drags itself from its background.
    event->ignore();
}

void BubbleView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (onHover) {
        onHover(true);
    }
    if (onDoubleClick) {
        onDoubleClick();
    }
    event->accept();
}

void BubbleView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = menuProvider ? menuProvider() : nullptr;
    if (menu == nullptr) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void BubbleView::applyRingLook(const Prefs& prefs) {
    setRingColor(Theme::color(prefs.ringCustomHex).value_or(Theme::ring(prefs.ringIndex)));
    std::vector<QColor> palette;
    for (const uint32_t hex : hexes(prefs.chameleonPalette)) {
        palette.push_back(Theme::nsColor(hex));
    }
    setChameleonColors(std::move(palette));
    setStyle(prefs.ringStyle);
    setSoftShadow(prefs.softShadow);
    setCorner(prefs.cornerFraction);
    setWeight(factor(prefs.ringWeight));
}

} // namespace zelvo
