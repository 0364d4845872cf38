#include "platform/devices/PreviewSurface.h"

#include <QPainter>

namespace zelvo {

void PreviewSurface::setFrame(PixelBufferRef frame) {
    PixelBufferRef previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(frame_, std::move(frame));
    }
    announce();
}

PixelBufferRef PreviewSurface::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

void PreviewSurface::setMirrored(bool mirrored) {
    if (mirrored_.exchange(mirrored) != mirrored) {
        announce();
    }
}

void PreviewSurface::announce() {
    if (announcing_.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            announcing_ = false;
            emit frameChanged();
        },
        Qt::QueuedConnection);
}

QImage PreviewSurface::picture() const {
    const PixelBufferRef buffer = frame();
    if (!buffer || buffer->format() != PixelFormat::bgra) {
        return QImage();
    }
    const QImage image = PixelBuffer::image(buffer);
    return mirrored() ? image.mirrored(true, false) : image.copy();
}

void PreviewSurface::paint(QPainter& painter, const QRectF& target) const {
    const PixelBufferRef buffer = frame();
    if (!buffer || buffer->format() != PixelFormat::bgra || target.isEmpty()) {
        return;
    }
    const QImage image = PixelBuffer::image(buffer);
    // Aspect fill: the largest centred part of the picture with the target's proportions.
    const double scale = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                        shown.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (mirrored()) {
        painter.translate(target.left() + target.right(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, image, source);
    painter.restore();
}

} // namespace zelvo
