#pragma once

#include "app/Permissions.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/synthetic/SyntheticCaptureBackend.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace zelvo::test {

// Synthetic devices and capture content, and a desktop whose screen check and settings panes the test
// decides and records.
class PermissionsFixture : public ::testing::Test {
protected:
    PermissionsFixture() {
        devices_ = std::make_shared<SyntheticDeviceProvider>();
        DeviceDiscovery::setProvider(devices_);
        setCapture(true);
    }
    ~PermissionsFixture() override {
        DeviceDiscovery::setProvider(nullptr);
        CaptureBackend::setCurrent(nullptr);
    }

    SyntheticDeviceProvider& devices() { return *devices_; }

    void setCameras(int count) {
        std::vector<CaptureDevice> cameras;
        for (int i = 0; i < count; ++i) {
            cameras.push_back({QStringLiteral("cam%1").arg(i), QStringLiteral("Cámara %1").arg(i), DeviceKind::video});
        }
        devices_->setCameras(cameras);
    }
    void setMicrophones(int count) {
        std::vector<CaptureDevice> microphones;
        for (int i = 0; i < count; ++i) {
            microphones.push_back({QStringLiteral("mic%1").arg(i), QStringLiteral("Micrófono %1").arg(i), DeviceKind::audio});
        }
        devices_->setMicrophones(microphones);
    }

    // Whether the capture backend lists content.
    void setCapture(bool lists) {
        SyntheticCaptureBackend::Options options;
        options.content.displays.push_back(SyntheticCaptureBackend::display(640, 480));
        if (!lists) {
            options.contentError = CaptureError::noX11Display();
        }
        CaptureBackend::setCurrent(std::make_shared<SyntheticCaptureBackend>(options));
    }

    // The desktop: the screen check answers *preflight; opened panes are recorded.
    Permissions::System system() {
        return Permissions::System{
            .screenPreflight = [preflight = preflight_] { return *preflight; },
            .openPane = [panes = panes_](const QString& pane) { panes->append(pane); },
        };
    }

    std::shared_ptr<MaybeError> preflight_ = std::make_shared<MaybeError>(std::nullopt);
    std::shared_ptr<QStringList> panes_ = std::make_shared<QStringList>();

private:
    std::shared_ptr<SyntheticDeviceProvider> devices_;
};

} // namespace zelvo::test
