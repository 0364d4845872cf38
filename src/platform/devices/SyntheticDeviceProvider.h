#pragma once

#include "platform/devices/DeviceProvider.h"

#include <mutex>

namespace zelvo {

// A provider whose devices the test sets. Listing members may be called from any thread; the setters
// emit devicesChanged() on the caller's thread (tests call them on the GUI thread).
class SyntheticDeviceProvider : public DeviceProvider {
    Q_OBJECT
public:
    using DeviceProvider::DeviceProvider;

    std::vector<CaptureDevice> cameras() override;
    std::vector<CaptureDevice> microphones() override;
    // The device named default when it is listed, otherwise the first listed one.
    std::optional<CaptureDevice> defaultCamera() override;
    std::optional<CaptureDevice> defaultMicrophone() override;

    void setCameras(std::vector<CaptureDevice> cameras, QString defaultID = {});
    void setMicrophones(std::vector<CaptureDevice> microphones, QString defaultID = {});

    // How many listings (cameras() and microphones()) have run.
    int listings() const;

private:
    static std::optional<CaptureDevice> pick(const std::vector<CaptureDevice>& devices, const QString& id);

    mutable std::mutex mutex_;
    std::vector<CaptureDevice> cameras_;
    std::vector<CaptureDevice> microphones_;
    QString defaultCameraID_;
    QString defaultMicrophoneID_;
    int listings_ = 0;
};

} // namespace zelvo
