#pragma once

#include "platform/devices/CaptureDevice.h"

#include <functional>
#include <memory>
#include <vector>

namespace zelvo {

// The cameras GStreamer's device monitor sees ("Video/Source": V4L2 devices and PipeWire video nodes).
// cameras() may be called from any thread; the change callback runs on a GStreamer thread.
class GstCameraMonitor {
public:
    explicit GstCameraMonitor(std::function<void()> changed);
    ~GstCameraMonitor();
    GstCameraMonitor(const GstCameraMonitor&) = delete;
    GstCameraMonitor& operator=(const GstCameraMonitor&) = delete;

    std::vector<CaptureDevice> cameras();

    // How long ago the camera with this id last came, in seconds; a day for one the program has not seen
    // come (listed before the monitor looked). Any thread.
    static double listedFor(const QString& uniqueID);

    // Qt Multimedia's device monitor, started with its first player, takes the coming and going of
    // devices from the one these cameras are watched with: call once it has started, on any thread.
    static void takeBackDeviceNews();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelvo
