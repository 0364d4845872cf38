#pragma once

#include "platform/capture/x11/PictureOps.h"
#include "platform/media/PixelBuffer.h"

struct SwsContext;

namespace zelvo::x11 {

// Turns a captured 32-bit picture into an output pixel buffer: a plain copy when size and format
// match, the image kernels' conversion for NV12 of the same size, libswscale otherwise (bilinear
// scaling; BT.709 video range for NV12). Keeps its scaler
// between frames. Lives on its source's queue.
class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // hasAlpha: the source's alpha bytes are real (a window with an alpha channel); otherwise they are
    // ignored and the output is opaque. False when the scaler cannot be made.
    bool convert(const PictureView& source, bool hasAlpha, PixelBuffer& destination);

private:
    SwsContext* scaler_ = nullptr;
};

} // namespace zelvo::x11
