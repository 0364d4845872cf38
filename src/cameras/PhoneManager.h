#pragma once

#include "cameras/Reopening.h"
#include "platform/core/Published.h"
#include "platform/core/SerialQueue.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/devices/CaptureSession.h"
#include "settings/SettingEnums.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

// The phone whose screen the program mirrors. A phone reaches this machine as a video capture device (a
// USB capture card, or a virtual camera fed by a mirroring tool); the manager finds it among the cameras
// by its name, publishes that name and the picture's proportions, and runs the session that shows it.
// Lives on the GUI thread, where its published values are written; every session change runs on the
// "zelvo.celular" queue, and start() and stop() return before that work is done.
class PhoneManager : public ObservableObject {
    Q_OBJECT
public:
    static constexpr double defaultAspect = 9.0 / 19.5;

    // Made on first use; looks for a phone at once and again whenever a device comes or goes.
    static PhoneManager& shared();

    // Screen devices need no switch here: a phone's picture is an ordinary capture device. Called once
    // at launch; it always succeeds.
    static void enableScreenDevices();

    // Whether a capture device with this name stands for a phone's screen.
    static bool looksLikePhone(const QString& deviceName);
    // The first device in the list that stands for a phone, leaving out the ones in use as cameras.
    static std::optional<CaptureDevice> findPhone(const std::vector<CaptureDevice>& cameras,
                                                  const std::vector<QString>& camerasInUse = {});
    // The devices the teacher chose as cameras for this mode ("none" stands for no camera): the main
    // camera where the mode shows it, the second camera in screen-and-camera mode.
    static std::vector<QString> camerasInUse(RecordMode mode, const QString& cameraID, const QString& secondCameraID);

    PhoneManager();
    ~PhoneManager() override;

    // The connected phone's name; none while no phone is found.
    Published<std::optional<QString>> deviceName{std::nullopt, this};
    // Width ÷ height of the phone's picture.
    Published<double> aspect{defaultAspect, this};
    // The phone's name when it did not answer in time; none while it does.
    Published<std::optional<QString>> unansweredDevice{std::nullopt, this};

    // The window wants the picture: attaches the phone and runs the session.
    void start();
    // Stops the session and lets the phone go.
    void stop();
    // Looks for the phone again, publishes its name when it changed, and attaches it while wanted.
    void refresh();

    // The latest picture of the phone; GUI thread.
    const std::shared_ptr<PreviewSurface>& preview() const { return session_.preview(); }
    // Runs on the session's queue; for tests that need to know whether the session holds the phone.
    bool sessionHasInput();
    bool sessionRunning();
    // Waits for the work queued so far (tests).
    void drain();

private:
    void attach(const std::vector<QString>& camerasInUse);
    // Notes the phone listed now; returns how many seconds it has still to stay listed before it is opened.
    double settling(const std::optional<CaptureDevice>& phone);
    void detach();
    void restart();
    // One more opening of a phone that did not answer; returns whether it still does not.
    bool reopen(const CaptureDevice& phone);
    void publishAnswer();
    void pictureChanged();
    // The cameras in use by the settings as they are now; GUI thread.
    static std::vector<QString> camerasInUseNow();

    CaptureSession session_;
    // Queue only; made before the queue, so that no attempt it scheduled outlives it.
    Reopening reopening_{
        [this](double seconds, std::function<void()> work) { queue_.after(seconds, std::move(work)); }};
    SerialQueue queue_{"zelvo.celular"};
    std::optional<QString> deviceID_; // queue only
    // Queue only: the phone found at the last look, and since when (host clock) it has been listed; none
    // before the first look.
    std::optional<QString> listedID_;
    std::optional<double> listedSince_;
    std::atomic<bool> wanted_{false}; // written on the GUI thread, read on the queue too
};

} // namespace zelvo
