#include "platform/capture/x11/FrameConverter.h"

#include "platform/image/ColorConversion.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace zelvo::x11 {

FrameConverter::~FrameConverter() {
    sws_freeContext(scaler_);
}

bool FrameConverter::convert(const PictureView& source, bool hasAlpha, PixelBuffer& destination) {
    const bool bgra = destination.format() == PixelFormat::bgra;
    if (bgra && destination.width() == source.width && destination.height() == source.height) {
        const PictureView to{destination.data(), destination.stride(), destination.width(),
                             destination.height()};
        copyPixels(to, 0, 0, source.data, source.stride, source.width, source.height, !hasAlpha);
        return true;
    }
    if (!bgra && destination.width() == source.width && destination.height() == source.height) {
        // The recording's own case: the vector kernel, several times cheaper than libswscale, which
        // would otherwise cost a third of a core at 1080p and 30 frames per second.
        bgraToNv12(ConstImageView(source.data, source.width, source.height, source.stride),
                   {.bt709 = true, .videoRange = destination.attachments().videoRange},
                   {destination.data(0), destination.stride(0), destination.data(1), destination.stride(1),
                    destination.width(), destination.height()});
        return true;
    }
    const AVPixelFormat from = hasAlpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    const AVPixelFormat to = bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
    scaler_ = sws_getCachedContext(scaler_, source.width, source.height, from, destination.width(),
                                   destination.height(), to, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        return false;
    }
    if (!bgra) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        const bool fullRange = !destination.attachments().videoRange;
        sws_setColorspaceDetails(scaler_, bt709, 1, bt709, fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* sourcePlanes[4] = {source.data, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {source.stride, 0, 0, 0};
    uint8_t* destinationPlanes[4] = {destination.data(0), bgra ? nullptr : destination.data(1), nullptr,
                                     nullptr};
    const int destinationStrides[4] = {destination.stride(0), bgra ? 0 : destination.stride(1), 0, 0};
    sws_scale(scaler_, sourcePlanes, sourceStrides, 0, source.height, destinationPlanes, destinationStrides);
    return true;
}

} // namespace zelvo::x11
