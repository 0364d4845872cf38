#include "presenter/PresenterCanvas.h"

#include "platform/desktop/FloatingPanel.h"
#include "presenter/PresenterBackdropBlur.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

const QColor baseColor = QColor::fromRgbF(0.06f, 0.16f, 0.13f, 1.0f);
const QColor tintColor = QColor::fromRgbF(0.04f, 0.12f, 0.09f, 0.22f);
const QColor borderColor = QColor::fromRgbF(0.27f, 0.83f, 0.58f, 1.0f);
constexpr double borderWidth = 3;
constexpr double shadowSigma = 20;  // points; a shadow radius of 40
constexpr double shadowOffset = 16; // points, downwards
constexpr double shadowMargin = 3 * shadowSigma;
constexpr double shadowScale = 0.25; // the shadow is made at a quarter of the size; it is soft anyway

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

PresenterCanvas::PresenterCanvas(FloatingPanel* panel) : QWidget(panel), panel_(panel) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF PresenterCanvas::widgetRect(const Rect& rect) const {
    return {rect.minX(), height() - rect.maxY(), rect.width(), rect.height()};
}

void PresenterCanvas::setBackdrop(const QImage& image) {
    backdropSource_ = image;
    scaleBackdrop();
}

void PresenterCanvas::scaleBackdrop() {
    if (backdropSource_.isNull() || width() <= 0 || height() <= 0) {
        backdrop_ = QPixmap();
        return;
    }
    // Aspect fill: cover the whole canvas, cut what overflows.
    const double ratio = devicePixelRatioF();
    const QSize target(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    const QImage scaled =
        backdropSource_.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2, target.width(),
                     target.height());
    backdrop_ = QPixmap::fromImage(scaled.copy(crop));
    backdrop_.setDevicePixelRatio(ratio);
}

void PresenterCanvas::makeShadow(Size box, double radius) {
    shadowBox_ = box;
    const double side = shadowMargin * shadowScale;
    const int w = static_cast<int>(std::ceil((box.width + 2 * shadowMargin) * shadowScale));
    const int h = static_cast<int>(std::ceil((box.height + 2 * shadowMargin) * shadowScale));
    QImage shadow(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    if (shadow.isNull()) {
        shadow_ = QImage();
        return;
    }
    shadow.fill(Qt::transparent);
    {
        QPainter painter(&shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedPath(QRectF(side, side, box.width * shadowScale, box.height * shadowScale),
                                     radius * shadowScale),
                         Qt::black);
    }
    BackdropBlur::blur(shadow, shadowSigma * shadowScale);
    shadow_ = shadow;
}

void PresenterCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaleBackdrop();
}

void PresenterCanvas::paintEvent(QPaintEvent* event) {
    if (look.panelAlpha > 0) {
        QPainter painter(this);
        painter.setClipRegion(event->region());
        paintLook(painter);
    }
    // The box moves at every frame: the panel's shape must change with the painting, not a frame later.
    panel_->shapeToPaintingNow();
}

void PresenterCanvas::paintLook(QPainter& painter) {
    const double alpha = look.panelAlpha;

    if (look.backdropAlpha > 0) {
        painter.setOpacity(alpha * look.backdropAlpha);
        painter.fillRect(rect(), baseColor);
        if (!backdrop_.isNull() && look.backdropImageAlpha > 0) {
            painter.setOpacity(alpha * look.backdropAlpha * look.backdropImageAlpha);
            painter.drawPixmap(0, 0, backdrop_);
        }
    }
    if (look.tintAlpha > 0) {
        painter.setOpacity(alpha * look.tintAlpha);
        painter.fillRect(rect(), tintColor);
    }

    const QRectF box = widgetRect(look.box);
    if (box.isEmpty()) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // A panel cut to its painting cannot blend a shadow with what lies under it.
    if (look.shadowOpacity > 0 && !shadow_.isNull() && shadowBox_.width > 0 && shadowBox_.height > 0 &&
        !panel_->cutToPainting()) {
        const double sx = box.width() / shadowBox_.width;
        const double sy = box.height() / shadowBox_.height;
        const QRectF target(box.x() - shadowMargin * sx, box.y() - shadowMargin * sy + shadowOffset,
                            (shadowBox_.width + 2 * shadowMargin) * sx, (shadowBox_.height + 2 * shadowMargin) * sy);
        painter.setOpacity(alpha * look.shadowOpacity);
        painter.drawImage(target, shadow_);
    }

    painter.setOpacity(alpha);
    const QPainterPath clip = roundedPath(box, look.radius);
    painter.fillPath(clip, Qt::black);
    if (!picture_.isNull()) {
        // Aspect fill, centred, clipped to the rounded box through the brush (clip paths are not smoothed).
        const double scale =
            std::max(box.width() / picture_.width(), box.height() / picture_.height());
        const double w = picture_.width() * scale;
        const double h = picture_.height() * scale;
        QBrush brush(picture_);
        QTransform transform;
        transform.translate(box.center().x() - w / 2, box.center().y() - h / 2);
        transform.scale(scale, scale);
        brush.setTransform(transform);
        painter.fillPath(clip, brush);
    }
    if (look.borderOpacity > 0) {
        painter.setOpacity(alpha * look.borderOpacity);
        const QRectF inset = box.adjusted(1.5, 1.5, -1.5, -1.5);
        QPen pen(borderColor, borderWidth);
        painter.strokePath(roundedPath(inset, std::max(look.radius - 1.5, 0.0)), pen);
    }
    if (look.nameOpacity > 0 && !nameTag_.isNull()) {
        painter.setOpacity(alpha * look.nameOpacity);
        painter.drawImage(widgetRect(look.nameFrame), nameTag_);
    }
}

} // namespace zelvo
