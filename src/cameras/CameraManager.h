#pragma once

#include "platform/core/Published.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/media/PixelBuffer.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zelvo {

// The camera capture session of the set-up preview and the presenter scenes. Lives on the GUI thread.
//
// This form keeps the chosen devices only: it runs no capture session yet, so it never reports video
// (hasVideo stays false), its microphone level stays 0 and no camera frame reaches a frame handler.
class CameraManager : public ObservableObject {
    Q_OBJECT
public:
    static CameraManager& shared();

    // True while the session has a working video input.
    Published<bool> hasVideo{false, this};
    // The microphone level of the session, 0 to 1.
    Published<double> level{0.0, this};

    // Takes the devices (either may be none) and resumes the caller once they are applied.
    QCoro::Task<> configure(std::optional<CaptureDevice> camera, std::optional<CaptureDevice> mic);
    // Stops the session and forgets the devices, so the next configure starts afresh.
    void stop();

    // Camera frames to `handler` (replacing an earlier one), mirrored as asked.
    void startFrames(bool mirrored, std::function<void(PixelBufferRef)> handler);
    void stopFrames();

    const std::optional<CaptureDevice>& camera() const { return camera_; }
    const std::optional<CaptureDevice>& microphone() const { return mic_; }
    bool deliversFrames() const { return static_cast<bool>(frameHandler_); }

private:
    CameraManager() = default;

    std::optional<CaptureDevice> camera_;
    std::optional<CaptureDevice> mic_;
    std::function<void(PixelBufferRef)> frameHandler_;
    bool mirrored_ = false;
};

// The second camera's capture session. Lives on the GUI thread. This form keeps the chosen device only.
class SecondCameraManager : public ObservableObject {
    Q_OBJECT
public:
    static SecondCameraManager& shared();

    QCoro::Task<> configure(std::optional<CaptureDevice> camera);
    void stop();

    const std::optional<CaptureDevice>& camera() const { return camera_; }

private:
    SecondCameraManager() = default;

    std::optional<CaptureDevice> camera_;
};

} // namespace zelvo
