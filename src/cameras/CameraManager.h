#pragma once

#include "cameras/Reopening.h"
#include "cameras/SecondCamera.h"
#include "platform/core/Published.h"
#include "platform/core/SerialQueue.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/PreviewSurface.h"
#include "platform/media/PixelBuffer.h"

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo {

// The one capture session of the presenter's camera and microphone: it feeds the bubble's live
// preview, publishes the microphone level and lends camera frames; it records nothing itself.
// Lives on the GUI thread, where its published values are written. Every change of the session runs
// on the serial queue "zelvo.camera", levels are worked out on "zelvo.camera.audio" and frames are
// handed over on "zelvo.camera.cuadros".
class CameraManager : public ObservableObject {
    Q_OBJECT
public:
    static CameraManager& shared();

    // True while the session holds a working video input.
    Published<bool> hasVideo{false, this};
    // The microphone level of the session, 0 to 1.
    Published<double> level{0.0, this};
    // The name of the camera or microphone that did not answer in time; none while both do.
    Published<std::optional<QString>> unansweredDevice{std::nullopt, this};

    // Brings the session to these devices (either may be none) and resumes the caller once hasVideo
    // (and level, without a microphone) are published. The same pair as last time rebuilds nothing.
    QCoro::Task<> configure(std::optional<CaptureDevice> camera, std::optional<CaptureDevice> mic);
    // Stops the session and forgets the devices; hasVideo and level drop at once.
    void stop();

    // Camera frames (NV12) to `handler` on "zelvo.camera.cuadros", replacing an earlier handler. The
    // mirroring is chosen when the frame output is attached; a second call only swaps the handler.
    void startFrames(bool mirrored, std::function<void(PixelBufferRef)> handler);
    void stopFrames();

    // The devices the last configure asked for (also when one could not be opened).
    const std::optional<CaptureDevice>& camera() const { return camera_; }
    const std::optional<CaptureDevice>& microphone() const { return mic_; }
    bool deliversFrames() const { return delivering_; }

    // The camera's live picture, which the bubble paints.
    const std::shared_ptr<PreviewSurface>& preview() const { return session_.preview(); }

    // The meter's reading of an average power in dB: 0 at -50 dB and below, 1 at -8 dB and above.
    static double levelFor(double averagePowerDb);

    // Waits until the work queued on "zelvo.camera" so far has run.
    void waitForSession();
    // Read on "zelvo.camera".
    bool isRunning();
    bool frameOutputAttached();

private:
    CameraManager();

    // After an interruption, or when a lost device may be back: builds the session again.
    void restart();
    // One more opening of a device that did not answer; returns whether it still does not.
    bool reopen(const CaptureDevice& device);
    // The device to name as not answering: the session's, else the one whose opening is asked again.
    std::optional<QString> unansweredName() const;
    // Publishes whether the session has a camera and which device did not answer, unless a stop or
    // another camera came since.
    void publishSession();
    void onLevel(double power, uint64_t epoch);

    SerialQueue queue_{"zelvo.camera"};
    SerialQueue audioQueue_{"zelvo.camera.audio"};
    SerialQueue frameQueue_{"zelvo.camera.cuadros"};

    // On queue_.
    CaptureSession session_;
    std::optional<QString> videoID_;
    std::optional<QString> audioID_;
    Reopening reopening_{
        [this](double seconds, std::function<void()> work) { queue_.after(seconds, std::move(work)); }};
    // The device whose opening did not answer, while it is asked again. A microphone that answered starts
    // the session and clears the session's own word on the camera.
    std::optional<CaptureDevice> unopened_;
    // The mirroring startFrames asked for, while frames are wanted since the last rebuild.
    std::optional<bool> framesMirrored_;
    // On audioQueue_.
    double lastLevel_ = -1e9;
    double publishedLevel_ = -1;
    uint64_t publishedEpoch_ = 0;
    // On frameQueue_.
    std::function<void(PixelBufferRef)> onFrame_;

    // GUI thread.
    std::optional<CaptureDevice> camera_;
    std::optional<CaptureDevice> mic_;
    bool delivering_ = false;
    // Raised whenever the GUI thread sets the level itself: levels measured before are not published after
    // it, and the next reading is published even when it equals the last one.
    std::atomic<uint64_t> epoch_{0};
    std::atomic<bool> listening_{false}; // a microphone is configured and not stopped: its level is published
};

} // namespace zelvo
