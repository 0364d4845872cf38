#include "platform/capture/x11/X11CaptureBackend.h"

#include "platform/capture/pulse/PulseCapture.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/X11ScreenSource.h"
#include "platform/capture/x11/XcbConnection.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace zelvo::x11 {

ShareableContent X11CaptureBackend::shareableContent(double scale) {
    const auto connection = XcbConnection::open();
    if (scale <= 0) {
        scale = 1;
    }
    const std::vector<NativeDisplay> displays = readDisplays(*connection);
    const NativeDisplay& primary =
        *std::ranges::find_if(displays, [](const NativeDisplay& d) { return d.primary; });
    // Global points: origin at the bottom-left corner of the primary display, y up.
    const auto toPoints = [&](const PixelRect& r) {
        return Rect((r.x - primary.rect.x) / scale, (primary.rect.bottom() - r.bottom()) / scale,
                    r.width / scale, r.height / scale);
    };

    ShareableContent content;
    for (const NativeDisplay& display : displays) {
        CaptureDisplay d;
        d.displayID = display.id;
        d.frame = toPoints(display.rect);
        d.width = static_cast<int>(std::lround(display.rect.width / scale));
        d.height = static_cast<int>(std::lround(display.rect.height / scale));
        d.pixelWidth = display.rect.width;
        d.pixelHeight = display.rect.height;
        d.scale = scale;
        content.displays.push_back(d);
    }
    std::set<int64_t> pids;
    for (const NativeWindow& window : readWindows(*connection)) {
        CaptureWindow w;
        w.windowID = window.client;
        w.frame = toPoints(window.clientRect);
        if (window.pid) {
            w.owningApplication = CaptureApplication{*window.pid};
            pids.insert(*window.pid);
        }
        w.isOnScreen = true;
        w.scale = scale;
        content.windows.push_back(w);
    }
    for (const int64_t pid : pids) {
        content.applications.push_back({pid});
    }
    return content;
}

std::unique_ptr<CaptureSource> X11CaptureBackend::makeScreenSource(const ContentFilter& filter,
                                                                   const StreamConfiguration& configuration,
                                                                   SourceSink& sink) {
    return std::make_unique<X11ScreenSource>(filter, configuration, sink);
}

std::unique_ptr<CaptureSource> X11CaptureBackend::makeSoundSource(StreamOutputType type,
                                                                  const StreamConfiguration& configuration,
                                                                  SourceSink& sink) {
    const std::string source =
        type == StreamOutputType::microphone ? configuration.microphoneCaptureDeviceID : "";
    return std::make_unique<pulse::PulseCapture>(type, source, configuration.sampleRate,
                                                 configuration.channelCount,
                                                 configuration.excludesCurrentProcessAudio, sink);
}

} // namespace zelvo::x11
