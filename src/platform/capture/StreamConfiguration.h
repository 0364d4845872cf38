#pragma once

#include "platform/core/MediaTime.h"
#include "platform/media/PixelBuffer.h"

#include <string>

namespace zelvo {

// How a capture stream delivers its content. A value; any thread.
struct StreamConfiguration {
    // Output size in pixels; the content is scaled to it. 0 takes the content's own pixel size.
    int width = 0;
    int height = 0;
    // The shortest time between two frames (1/fps).
    MediaTime minimumFrameInterval = MediaTime(1, 60);
    // BGRA (premultiplied) or NV12; NV12 uses colorMatrix with video range.
    PixelFormat pixelFormat = PixelFormat::bgra;
    YCbCrMatrix colorMatrix = YCbCrMatrix::bt709;
    ColorSpace colorSpace = ColorSpace::sRGB;
    bool showsCursor = true;
    // X11 windows carry no separate shadow, so a window picture never has one; kept for callers.
    bool ignoreShadowsSingleWindow = false;
    // Pictures in flight at most (handed out and not yet released); a frame with none free is dropped.
    int queueDepth = 3;

    // System sound: the monitor of the default sink.
    bool capturesAudio = false;
    bool excludesCurrentProcessAudio = false;
    int sampleRate = 48000;
    int channelCount = 2;

    // A microphone, by its sound-server source name.
    bool captureMicrophone = false;
    std::string microphoneCaptureDeviceID;

    bool operator==(const StreamConfiguration&) const = default;
};

} // namespace zelvo
