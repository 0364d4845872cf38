#pragma once

#include "platform/image/ColorConversion.h"
#include "platform/image/ImageView.h"
#include "platform/media/PixelBuffer.h"

#include <QImage>

namespace zelvo {

// Kernel views of QImages (ARGB32_Premultiplied, or Grayscale8 for masks) and of BGRA pixel
// buffers. The views borrow the pixels; the owner must outlive them.
inline ImageView imageView(QImage& image) {
    return {image.bits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine())};
}
inline ConstImageView constImageView(const QImage& image) {
    return {image.constBits(), image.width(), image.height(), static_cast<int>(image.bytesPerLine())};
}
inline MaskView maskView(const QImage& mask) {
    return {mask.constBits(), mask.width(), mask.height(), static_cast<int>(mask.bytesPerLine())};
}
inline ImageView imageView(PixelBuffer& buffer) {
    return {buffer.data(0), buffer.width(), buffer.height(), buffer.stride(0)};
}
inline ConstImageView constImageView(const PixelBuffer& buffer) {
    return {buffer.data(0), buffer.width(), buffer.height(), buffer.stride(0)};
}

inline Nv12View nv12View(const PixelBuffer& buffer) {
    return {buffer.data(0), buffer.stride(0), buffer.data(1), buffer.stride(1), buffer.width(), buffer.height()};
}
inline Nv12Target nv12Target(PixelBuffer& buffer) {
    return {buffer.data(0), buffer.stride(0), buffer.data(1), buffer.stride(1), buffer.width(), buffer.height()};
}
inline YCbCrEncoding encoding(const PixelBufferAttachments& attachments) {
    return {attachments.matrix == YCbCrMatrix::bt709, attachments.videoRange};
}

} // namespace zelvo
