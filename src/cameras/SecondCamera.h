#pragma once

#include "cameras/Reopening.h"
#include "platform/core/Published.h"
#include "platform/core/SerialQueue.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/PreviewSurface.h"
#include "platform/geometry/Screens.h"
#include "recording/ZoomProcessor.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QMenu;

namespace zelvo {

class BubbleView;
class Prefs;

// The second camera's capture session: video only, no microphone, no frame output. Lives on the GUI
// thread; every change of the session runs on the serial queue "zelvo.camera2".
class SecondCameraManager : public ObservableObject {
    Q_OBJECT
public:
    static SecondCameraManager& shared();

    // Brings the session to this camera, or to none, and resumes the caller once that is done. The
    // camera configured last is not rebuilt, even when it could not be opened then.
    QCoro::Task<> configure(std::optional<CaptureDevice> camera);
    // Queues the shutdown and returns at once; the next configure with a camera rebuilds.
    void stop();

    // The name of the camera when it did not answer in time; none while it does.
    Published<std::optional<QString>> unansweredDevice{std::nullopt, this};

    // The camera configure was last asked for; none after stop.
    const std::optional<CaptureDevice>& camera() const { return camera_; }
    // The live picture the second bubble paints.
    const std::shared_ptr<PreviewSurface>& preview() const { return session_.preview(); }

    // Waits for the work queued so far (tests).
    void waitForSession();
    bool isRunning();
    bool hasVideoInput();
    // How often the session's inputs were rebuilt.
    int rebuilds();

private:
    SecondCameraManager();
    // After an interruption, or when a lost camera may be back: builds the session again.
    void restart();
    // One more opening of a camera that did not answer; returns whether it still does not.
    bool reopen(const CaptureDevice& camera);
    void publishAnswer();

    SerialQueue queue_{"zelvo.camera2"};
    // On queue_.
    CaptureSession session_;
    Reopening reopening_{
        [this](double seconds, std::function<void()> work) { queue_.after(seconds, std::move(work)); }};
    std::optional<QString> deviceID_;
    int rebuilds_ = 0;
    // GUI thread.
    std::optional<CaptureDevice> camera_;
};

// The second camera's bubble: a floating window showing the second session in a BubbleView, with its
// own size, shape and mirror settings, the main bubble's ring look, a right-click menu and a remembered
// position. Lives on the GUI thread.
class SecondBubbleController : public ObservableObject {
    Q_OBJECT
public:
    static SecondBubbleController& shared();

    // True after the user hid the bubble; the preview refresh then leaves it hidden.
    Published<bool> userHidden{false, this};
    // True while the panel is shown.
    Published<bool> visible{false, this};

    void show();
    // Orders the panel out; userHidden stays as it is.
    void hide();
    void toggleUserVisibility();
    void applyPrefs();
    // The panel's X11 window id.
    uint32_t windowID() const;
    // Brings a shown bubble that lies off the screen back to its default place there.
    void keep(const Screen& screen);
    void bringToFront();
    // None while the panel is hidden.
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;

    bool wantsShown() const { return visible; }

    // The right-click menu as it would be built now; the caller owns it.
    QMenu* makeMenu();
    FloatingPanel& panel() { return *panel_; }
    BubbleView& view() { return *view_; }

private:
    SecondBubbleController();
    void placeInitially();
    void savePosition();

    Prefs& prefs_;
    std::unique_ptr<FloatingPanel> panel_;
    BubbleView* view_ = nullptr; // owned by panel_
};

} // namespace zelvo
