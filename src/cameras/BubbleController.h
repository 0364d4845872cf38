#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"
#include "recording/ZoomProcessor.h"

#include <cstdint>
#include <optional>

namespace zelvo {

// The camera bubble: the floating round preview of the camera that the recording shows. Lives on the
// GUI thread.
//
// This form has no bubble window yet: it keeps what it was asked (shown, hidden by the user, covered,
// camera-only), and since no panel is ever on screen it has no window number and no capture info.
class BubbleController : public ObservableObject {
    Q_OBJECT
public:
    static BubbleController& shared();

    // True after the user hid the bubble.
    Published<bool> userHidden{false, this};

    void show();
    void hide();
    void applyPrefs();
    void toggleUserVisibility();
    void setCoveredByPresenter(bool covered);
    // The panel's X11 window id; 0 while there is no panel.
    uint32_t windowID() const;
    void keep(const Screen& screen);
    void enterCameraOnly(const Screen& screen);
    void exitCameraOnly();
    void prepareControlsForCapture();
    void parkControls();
    void bringToFront();
    // None while the panel is not on screen, covered by the presenter or in its camera-only form.
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;

    bool wantsShown() const { return wantsShown_; }
    bool isCovered() const { return covered_; }
    bool isCameraOnly() const { return cameraOnly_; }

private:
    BubbleController() = default;

    bool wantsShown_ = false;
    bool covered_ = false;
    bool cameraOnly_ = false;
};

// The second camera's bubble. Lives on the GUI thread. Like BubbleController, this form has no window.
class SecondBubbleController : public ObservableObject {
    Q_OBJECT
public:
    static SecondBubbleController& shared();

    Published<bool> userHidden{false, this};
    // True while the panel is shown.
    Published<bool> visible{false, this};

    void show();
    void hide();
    void applyPrefs();
    uint32_t windowID() const;
    void keep(const Screen& screen);
    void bringToFront();
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;

    bool wantsShown() const { return wantsShown_; }

private:
    SecondBubbleController() = default;

    bool wantsShown_ = false;
};

// The phone mirror window. Lives on the GUI thread. This form has no window and mirrors nothing.
class PhoneWindowController : public ObservableObject {
    Q_OBJECT
public:
    static PhoneWindowController& shared();

    Published<bool> visible{false, this};

    void show();
    void hide();
    uint32_t windowID() const;
    void keep(const Screen& screen);
    void prepareForCapture();
    void park();
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;

    bool wantsShown() const { return wantsShown_; }

private:
    PhoneWindowController() = default;

    bool wantsShown_ = false;
};

} // namespace zelvo
