#include "platform/devices/SyntheticDeviceProvider.h"

namespace zelvo {

std::vector<CaptureDevice> SyntheticDeviceProvider::cameras() {
    std::lock_guard lock(mutex_);
    ++listings_;
    return cameras_;
}

std::vector<CaptureDevice> SyntheticDeviceProvider::microphones() {
    std::lock_guard lock(mutex_);
    ++listings_;
    return microphones_;
}

std::optional<CaptureDevice> SyntheticDeviceProvider::defaultCamera() {
    std::lock_guard lock(mutex_);
    return pick(cameras_, defaultCameraID_);
}

std::optional<CaptureDevice> SyntheticDeviceProvider::defaultMicrophone() {
    std::lock_guard lock(mutex_);
    return pick(microphones_, defaultMicrophoneID_);
}

void SyntheticDeviceProvider::setCameras(std::vector<CaptureDevice> cameras, QString defaultID) {
    {
        std::lock_guard lock(mutex_);
        cameras_ = std::move(cameras);
        defaultCameraID_ = std::move(defaultID);
    }
    emit devicesChanged();
}

void SyntheticDeviceProvider::setMicrophones(std::vector<CaptureDevice> microphones, QString defaultID) {
    {
        std::lock_guard lock(mutex_);
        microphones_ = std::move(microphones);
        defaultMicrophoneID_ = std::move(defaultID);
    }
    emit devicesChanged();
}

int SyntheticDeviceProvider::listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
}

std::optional<CaptureDevice> SyntheticDeviceProvider::pick(const std::vector<CaptureDevice>& devices,
                                                           const QString& id) {
    for (const auto& device : devices) {
        if (device.uniqueID == id) {
            return device;
        }
    }
    if (devices.empty()) {
        return std::nullopt;
    }
    return devices.front();
}

} // namespace zelvo
