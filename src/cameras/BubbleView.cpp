#include "cameras/BubbleView.h"

#include "cameras/NoSignal.h"
#include "settings/DisplayWatch.h"
#include "theme/Theme.h"

#include <QConicalGradient>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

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

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(std::clamp(alpha * color.alphaF(), 0.0, 1.0)));
    return color;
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
    animationTimer_.setInterval(33);
    connect(&animationTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(preview_.get(), &PreviewSurface::frameChanged, this, [this] {
        if (!lent_) {
            update();
        }
    });
    QPointer<BubbleView> weak(this);
    connect(&DisplayWatch::shared(), &DisplayWatch::displaysChanged, this, [weak] {
        if (weak) {
            weak->reconnect();
        }
    });
    levelAnimation_ = new QVariantAnimation(this);
    levelAnimation_->setDuration(120);
    connect(levelAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shownLevel_ = value.toDouble();
        update();
    });
    restyle();
}

BubbleView::~BubbleView() = default;

void BubbleView::setShape(BubbleShape shape) {
    shape_ = shape;
    relayout();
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
    ringColor_ = color;
    restyle();
}

void BubbleView::setChameleonColors(std::vector<QColor> colors) {
    chameleonColors_ = std::move(colors);
    restyle();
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
    level_ = level;
    if (cameraOnly_ || effectiveStyle() == RingStyle::none) {
        shownLevel_ = level;
        return;
    }
    levelAnimation_->stop();
    levelAnimation_->setStartValue(shownLevel_);
    levelAnimation_->setEndValue(level);
    levelAnimation_->start();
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
    update();
    return preview_;
}

void BubbleView::takeBackPreview() {
    if (!lent_) {
        return;
    }
    lent_ = false;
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
    updateAnimationTimer();
    update();
}

void BubbleView::relayout() {
    shadowMask_ = QImage();
    haloMask_ = QImage();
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
    const bool animated = isVisible() && (s == RingStyle::chameleon || s == RingStyle::aurora);
    if (animated && !animationTimer_.isActive()) {
        animationTimer_.start();
    } else if (!animated) {
        animationTimer_.stop();
    }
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

QImage BubbleView::blurredShape(double radius, const QColor& color) const {
    QImage mask(size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline(), color);
    painter.end();
    blurAlpha(mask, static_cast<int>(std::round(radius / 2)));
    return mask;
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

void BubbleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const RingStyle s = effectiveStyle();
    const double t = seconds();
    const QPainterPath path = outline();
    // The widths and opacities follow the shown level, which eases towards the target.
    const RingLook now = lookAt(shownLevel_);

    // Halo, then the drop shadow, both from blurred copies of the shape.
    if (now.halo) {
        if (haloMask_.isNull()) {
            haloMask_ = blurredShape(11, Qt::black);
        }
        QColor tint = s == RingStyle::chameleon && !chameleonColors_.empty() ? paletteColorAt(t, 0) : ringColor_;
        QImage halo = haloMask_;
        QPainter colour(&halo);
        colour.setCompositionMode(QPainter::CompositionMode_SourceIn);
        colour.fillRect(halo.rect(), tint);
        colour.end();
        painter.setOpacity(0.38);
        painter.drawImage(0, 0, halo);
        painter.setOpacity(1);
    }
    if (!cameraOnly_) {
        const double radius = softShadow_ ? 13 : 5;
        const double offset = softShadow_ ? 6 : 2;
        if (shadowMask_.isNull()) {
            shadowMask_ = blurredShape(radius, Qt::black);
        }
        painter.setOpacity(softShadow_ ? 0.32 : 0.22);
        painter.drawImage(QPointF(0, offset), shadowMask_);
        painter.setOpacity(1);
    }

    // Glow of the aurora and chameleon rings: the outline's light, widening strokes that fade out.
    if (now.glow) {
        const bool aurora = s == RingStyle::aurora;
        const QColor light = aurora ? ringColor_ : paletteColorAt(t, 0);
        const double radius =
            aurora ? (6 + 7 * (0.5 - 0.5 * std::cos(twoPi * t / 4.8))) * weight_ : 6.0;
        for (int k = 4; k >= 1; --k) {
            QPen pen(withAlpha(light, now.glowShadowOpacity * 0.22 / k));
            pen.setWidthF(now.glowWidth + radius * k / 2);
            painter.strokePath(path, pen);
        }
        if (aurora) {
            QPen pen(withAlpha(ringColor_, 0.85 * now.glowOpacity));
            pen.setWidthF(now.glowWidth);
            painter.strokePath(path, pen);
        }
    }

    // The picture.
    if (!lent_) {
        painter.save();
        painter.setClipPath(path);
        painter.fillPath(path, QColor::fromRgbF(0.08f, 0.08f, 0.08f));
        preview_->paint(painter, videoRect());
        if (preview_->signalLost()) {
            paintNoSignal(painter, videoRect());
        }
        painter.restore();
    }

    if (now.ring) {
        QPen pen(withAlpha(ringColor_, now.ringOpacity));
        pen.setWidthF(now.ringWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter.strokePath(path, pen);
    }
    if (now.rainbow && !chameleonColors_.empty()) {
        // A conic gradient of the palette, closed on its first colour, that turns once every 6 s while its
        // colours step round every 14 s.
        QConicalGradient gradient(rect().center(), 90 - 360.0 * std::fmod(t, 6.0) / 6.0);
        const size_t n = chameleonColors_.size();
        for (size_t i = 0; i <= n; ++i) {
            gradient.setColorAt(static_cast<double>(i) / static_cast<double>(n),
                                paletteColorAt(t, static_cast<double>(i % n)));
        }
        QPen pen(QBrush(gradient), now.rainbowWidth);
        painter.strokePath(path, pen);
    }

    if (nameFrame_ && !nameImage_.isNull()) {
        painter.drawImage(*nameFrame_, nameImage_);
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
