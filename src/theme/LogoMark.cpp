#include "theme/LogoMark.h"

#include "theme/ChalkStroke.h"
#include "theme/Theme.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelvo {

namespace {

// The chalk line's frame: 1.05s × 0.32s, centred in the mark's frame, then moved 0.18s right and 0.34s
// down.
QRectF chalkLineFrame(double s) {
    const double w = 1.05 * s;
    const double h = 0.32 * s;
    return QRectF((s - w) / 2 + 0.18 * s, (s - h) / 2 + 0.34 * s, w, h);
}

// The stick is 0.3s × 0.95s, centred in the mark's frame, then moved 0.06s left and 0.06s up.
QPointF stickCenter(double s) {
    return QPointF(s / 2 - 0.06 * s, s / 2 - 0.06 * s);
}

QTransform stickTransform(double s) {
    QTransform transform;
    transform.translate(stickCenter(s).x(), stickCenter(s).y());
    transform.rotate(45); // clockwise on screen
    return transform;
}

QRectF stickRect(double s) {
    return QRectF(-0.15 * s, -0.475 * s, 0.3 * s, 0.95 * s);
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

constexpr double kShadowOpacity = 0.35;

double shadowRadius(double s) {
    return 0.08 * s;
}

double shadowOffsetY(double s) {
    return 0.04 * s;
}

// The blur reaches about three standard deviations; the radius is taken as two of them.
double shadowReach(double s) {
    return 1.5 * shadowRadius(s);
}

QRectF stickBounds(double s) {
    return stickTransform(s).mapRect(stickRect(s));
}

// Gaussian blur of the alpha channel of a premultiplied image, in place, sigma in pixels.
void blurAlpha(QImage& image, double sigma) {
    if (sigma <= 0.01) {
        return;
    }
    const int reach = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double value = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[static_cast<std::size_t>(i + reach)] = value;
        sum += value;
    }
    for (double& value : kernel) {
        value /= sum;
    }
    const int w = image.width();
    const int h = image.height();
    std::vector<double> alpha(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[static_cast<std::size_t>(y) * w + x] = qAlpha(row[x]);
        }
    }
    std::vector<double> pass(alpha.size());
    const auto blur = [&](const std::vector<double>& in, std::vector<double>& out, bool horizontal) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                double total = 0;
                for (int i = -reach; i <= reach; ++i) {
                    const int sx = horizontal ? x + i : x;
                    const int sy = horizontal ? y : y + i;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                        total += kernel[static_cast<std::size_t>(i + reach)] * in[static_cast<std::size_t>(sy) * w + sx];
                    }
                }
                out[static_cast<std::size_t>(y) * w + x] = total;
            }
        }
    };
    blur(alpha, pass, true);
    blur(pass, alpha, false);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(static_cast<int>(std::lround(alpha[static_cast<std::size_t>(y) * w + x])), 0, 255);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
}

void paintStick(QPainter& painter, double s) {
    painter.save();
    painter.setTransform(stickTransform(s), true);
    const QRectF stick = stickRect(s);
    QLinearGradient body(stick.topLeft(), stick.bottomLeft());
    body.setColorAt(0.0, Theme::sand());
    body.setColorAt(1.0, Qt::white);
    painter.fillPath(roundedRect(stick, 0.12 * s), body);
    const QRectF tip(stick.left(), stick.bottom() - 0.16 * s, stick.width(), 0.16 * s);
    painter.fillPath(roundedRect(tip, 0.1 * s), QColor(0, 0, 0, 31)); // black at 0.12
    painter.restore();
}

} // namespace

LogoMark::LogoMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_NoSystemBackground);
}

QMarginsF LogoMark::overflow(double s) {
    QRectF reach = QRectF(0, 0, s, s);
    reach |= chalkLineFrame(s);
    reach |= stickBounds(s);
    const double blur = shadowReach(s);
    reach |= stickBounds(s).translated(0, shadowOffsetY(s)).adjusted(-blur, -blur, blur, blur);
    return QMarginsF(-reach.left(), -reach.top(), reach.right() - s, reach.bottom() - s);
}

QMarginsF LogoMark::margins() const {
    const QMarginsF out = overflow(size_);
    const double horizontal = std::ceil(std::max(out.left(), out.right()));
    const double vertical = std::ceil(std::max(out.top(), out.bottom()));
    return QMarginsF(horizontal, vertical, horizontal, vertical);
}

QRectF LogoMark::frameRect() const {
    const QMarginsF m = margins();
    return QRectF(m.left(), m.top(), size_, size_);
}

QSize LogoMark::sizeHint() const {
    const QMarginsF m = margins();
    return QSize(static_cast<int>(std::ceil(size_ + m.left() + m.right())),
                 static_cast<int>(std::ceil(size_ + m.top() + m.bottom())));
}

void LogoMark::paint(QPainter& painter, const QPointF& frameTopLeft, double s) {
    if (s <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frameTopLeft);

    const QRectF line = chalkLineFrame(s);
    QLinearGradient chalk(line.left(), 0, line.right(), 0);
    QColor fade = Theme::sky();
    fade.setAlphaF(0.0f);
    chalk.setColorAt(0.0, Theme::skyBright());
    chalk.setColorAt(1.0, fade);
    painter.fillPath(ChalkStroke::path(QRectF(QPointF(0, 0), line.size())).translated(line.topLeft()), chalk);

    // The stick and its shadow are drawn into a layer first: the shadow is the blurred shape of both.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double blur = shadowReach(s);
    const QRectF area = stickBounds(s).adjusted(-blur, -blur, blur, blur + shadowOffsetY(s));
    const QSize pixels(static_cast<int>(std::ceil(area.width() * dpr)), static_cast<int>(std::ceil(area.height() * dpr)));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        layerPainter.scale(dpr, dpr);
        layerPainter.translate(-area.topLeft());
        paintStick(layerPainter, s);
    }
    QImage shadow = layer.copy();
    blurAlpha(shadow, shadowRadius(s) / 2 * dpr);
    layer.setDevicePixelRatio(dpr);
    shadow.setDevicePixelRatio(dpr);

    const double opacity = painter.opacity();
    painter.setOpacity(opacity * kShadowOpacity);
    painter.drawImage(area.topLeft() + QPointF(0, shadowOffsetY(s)), shadow);
    painter.setOpacity(opacity);
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, frameRect().topLeft(), size_);
}

} // namespace zelvo
