#pragma once

#include "platform/devices/DeviceProvider.h"
#include "platform/devices/GstCameraMonitor.h"
#include "platform/devices/PulseSources.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace zelvo {

// The machine's devices: cameras from GStreamer, microphones from PulseAudio. Lives on the GUI thread;
// the listings may run on any thread. Changes reported by either backend's thread reach devicesChanged()
// on the GUI thread, a burst of them as one signal.
class SystemDeviceProvider : public DeviceProvider {
    Q_OBJECT
public:
    SystemDeviceProvider();
    ~SystemDeviceProvider() override;

    std::vector<CaptureDevice> cameras() override;
    std::vector<CaptureDevice> microphones() override;
    // GStreamer has no default camera: the first one listed.
    std::optional<CaptureDevice> defaultCamera() override;
    // The server's default source; when that is a monitor, the first microphone.
    std::optional<CaptureDevice> defaultMicrophone() override;

private:
    void announce();
    PulseSources::Listing sourceListing();

    std::mutex announceMutex_; // guards alive_ against the backends' threads
    bool alive_ = true;
    std::atomic<bool> announcePending_{false};
    std::mutex watchMutex_; // one caller at a time reconnects the watch
    GstCameraMonitor cameras_;
    PulseSourceWatch sources_;
    std::mutex listingMutex_; // guards the last listing, read on any thread
    std::optional<PulseSources::Listing> listing_;
    uint64_t listingEpoch_ = 0;
};

} // namespace zelvo
