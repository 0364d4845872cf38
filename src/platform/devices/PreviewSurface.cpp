#include "platform/devices/PreviewSurface.h"

#include "platform/core/Handoff.h"

#include <QPainter>

#include <cstring>

namespace zelvo {

void PreviewSurface::setFrame(PixelBufferRef frame, QSize sourceSize) {
    if (frame && sourceSize.isEmpty()) {
        sourceSize = QSize(frame->width(), frame->height());
    }
    PixelBufferRef previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(frame_, std::move(frame));
        sourceSize_ = frame_ ? sourceSize : QSize();
    }
    announce();
}

void PreviewSurface::keepFrame() {
    const PixelBufferRef current = frame();
    if (!current || current->format() != PixelFormat::bgra) {
        return;
    }
    PixelBufferRef copy = PixelBuffer::allocate(current->width(), current->height(), PixelFormat::bgra);
    if (!copy) {
        setFrame(nullptr);
        return;
    }
    copy->setAttachments(current->attachments());
    const size_t rowBytes = static_cast<size_t>(current->width()) * 4;
    for (int row = 0; row < current->height(); ++row) {
        std::memcpy(copy->data(0) + static_cast<std::ptrdiff_t>(row) * copy->stride(0),
                    current->data(0) + static_cast<std::ptrdiff_t>(row) * current->stride(0), rowBytes);
    }
    {
        std::lock_guard lock(mutex_);
        // A newer frame that came in meanwhile stays.
        if (frame_ == current) {
            std::swap(frame_, copy);
        }
    }
}

PixelBufferRef PreviewSurface::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

QSize PreviewSurface::sourceSize() const {
    std::lock_guard lock(mutex_);
    return sourceSize_;
}

void PreviewSurface::setMirrored(bool mirrored) {
    if (mirrored_.exchange(mirrored) != mirrored) {
        announce();
    }
}

void PreviewSurface::setSignalLost(bool lost) {
    if (signalLost_.exchange(lost) != lost) {
        announce();
    }
}

void PreviewSurface::announce() {
    if (announcing_.exchange(true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        Handoff([this] {
            announcing_ = false;
            emit frameChanged();
        }),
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

void PreviewSurface::setShownSize(QSize pixels) {
    const bool empty = pixels.width() <= 0 || pixels.height() <= 0;
    shownSize_ = empty ? 0 : (static_cast<uint64_t>(pixels.width()) << 32) | static_cast<uint32_t>(pixels.height());
}

QSize PreviewSurface::shownSize() const {
    const uint64_t packed = shownSize_.load();
    return QSize(static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFF'FFFFu));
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
