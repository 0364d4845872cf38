#pragma once

#include "cameras/BubbleControls.h"
#include "cameras/BubbleView.h"
#include "cameras/PhoneWindowController.h"
#include "cameras/SecondCamera.h"
#include "platform/core/Published.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/geometry/Screens.h"
#include "recording/ZoomProcessor.h"

#include <QTimer>
#include <QVariantAnimation>

#include <cstdint>
#include <memory>
#include <optional>

class QMenu;

namespace zelvo {

class Prefs;

// The camera bubble: the floating window with the presenter's live camera that the recording shows.
// It turns the bubble settings into the view's look and the window's size, builds the right-click menu,
// remembers where the bubble was dragged, shows the size strip while the pointer rests on it, becomes the
// 960 × 540 frame of a camera-only recording and describes itself to the compositor. Lives on the GUI
// thread.
class BubbleController : public ObservableObject {
    Q_OBJECT
public:
    static BubbleController& shared();

    // True after the user hid the bubble (the strip's close button or the toggle).
    Published<bool> userHidden{false, this};

    void show();
    void hide();
    // Pushes every bubble setting into the view and resizes the window around its centre.
    void applyPrefs();
    void toggleUserVisibility();
    void setCoveredByPresenter(bool covered);
    // The panel's X11 window id.
    uint32_t windowID() const;
    void keep(const Screen& screen);
    void enterCameraOnly(const Screen& screen);
    void exitCameraOnly();
    void prepareControlsForCapture();
    // Makes the controls and their native window ahead of the first recording and paints them once, without
    // showing them.
    void buildControlsAhead();
    // Makes the bubble's native window at its size and paints it once, without showing it: its shadow, halo and
    // ring, which take a while to work out, are then ready for its first show. Only while it is hidden.
    void buildAhead();
    void parkControls();
    void bringToFront();
    // None while the panel is not on screen, covered by the presenter or in its camera-only form.
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;
    // The same, also while the presenter covers the bubble.
    std::optional<ZoomProcessor::BubbleInfo> captureInfoIgnoringCover() const;

    // The live picture for the presenter window, and back.
    std::shared_ptr<PreviewSurface> lendPreview();
    void takeBackPreview();

    bool wantsShown() const;
    bool isCovered() const { return covered_; }
    bool isCameraOnly() const { return cameraOnly_; }

    // The right-click menu as it would be built now; the caller owns it.
    QMenu* makeMenu();

    FloatingPanel& panel() { return *panel_; }
    BubbleView& view() { return *view_; }
    BubbleControlsModel& controlsModel() { return controlsModel_; }
    // The strip's window, once made.
    FloatingPanel* controls() { return controls_.get(); }
    bool controlsAttached() const { return controlsAttached_; }
    // True while the panel glides to a new frame.
    bool isResizing() const;

private:
    BubbleController();

    // Moves the panel, gliding there over 0.2 s when asked; a direct move ends any glide.
    void setPanelFrame(const Rect& frame, bool animate);
    void placeInitially();
    void savePosition();
    void makeControlsIfNeeded();
    void updateControls();
    void positionControls();
    void hideControls(bool now);

    Prefs& prefs_;
    std::unique_ptr<FloatingPanel> panel_;
    BubbleView* view_ = nullptr; // owned by panel_
    bool cameraOnly_ = false;
    std::optional<Rect> savedFrame_;
    BubbleControlsModel controlsModel_;
    std::unique_ptr<FloatingPanel> controls_;
    BubbleControlsView* controlsView_ = nullptr; // owned by controls_
    bool controlsAttached_ = false;
    bool overBubble_ = false;
    bool overControls_ = false;
    QTimer hideWork_;
    QVariantAnimation* glide_ = nullptr;
    Rect glideFrom_;
    Rect glideTo_;
    bool covered_ = false;
};

} // namespace zelvo
