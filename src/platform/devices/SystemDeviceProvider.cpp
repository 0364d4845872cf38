#include "platform/devices/SystemDeviceProvider.h"

namespace zelvo {

SystemDeviceProvider::SystemDeviceProvider()
    : cameras_([this] { announce(); }), sources_([this] { announce(); }) {}

SystemDeviceProvider::~SystemDeviceProvider() {
    std::lock_guard lock(announceMutex_);
    alive_ = false;
}

void SystemDeviceProvider::announce() {
    std::lock_guard lock(announceMutex_);
    if (!alive_ || announcePending_.exchange(true)) {
        return;
    }
    // A queued call to an object that is gone by then is dropped by Qt.
    QMetaObject::invokeMethod(
        this,
        [this] {
            announcePending_ = false;
            emit devicesChanged();
        },
        Qt::QueuedConnection);
}

std::vector<CaptureDevice> SystemDeviceProvider::cameras() { return cameras_.cameras(); }

std::vector<CaptureDevice> SystemDeviceProvider::microphones() {
    {
        std::lock_guard lock(watchMutex_);
        sources_.ensureConnected();
    }
    return PulseSources::query().microphones;
}

std::optional<CaptureDevice> SystemDeviceProvider::defaultCamera() {
    auto all = cameras();
    if (all.empty()) {
        return std::nullopt;
    }
    return all.front();
}

std::optional<CaptureDevice> SystemDeviceProvider::defaultMicrophone() {
    const auto listing = PulseSources::query();
    for (const auto& microphone : listing.microphones) {
        if (microphone.uniqueID == listing.defaultSource) {
            return microphone;
        }
    }
    if (listing.microphones.empty()) {
        return std::nullopt;
    }
    return listing.microphones.front();
}

} // namespace zelvo
