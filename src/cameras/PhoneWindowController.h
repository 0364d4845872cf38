#pragma once

#include "platform/core/Published.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/geometry/Screens.h"
#include "recording/ZoomProcessor.h"
#include "settings/SettingEnums.h"

#include <QPointer>

#include <cstdint>
#include <deque>
#include <optional>

class QMenu;

namespace zelvo {

class PhoneManager;
class PhoneView;
class Prefs;

// The floating phone-shaped window that mirrors the phone's screen and that the recording composites
// like the camera bubbles (overlay key 2): its size from the phone-size setting and the picture's
// proportions, its remembered place, its right-click menu, and the hooks of the recording. Lives on the
// GUI thread.
class PhoneWindowController : public ObservableObject {
    Q_OBJECT
public:
    static PhoneWindowController& shared();

    static constexpr double initialWidth = 260;
    static constexpr double initialHeight = 520;

    // The user-visible state of the window.
    Published<bool> visible{false, this};

    void show();
    void hide();
    void toggle();
    // The panel's X11 window id; it exists before the panel is first shown.
    uint32_t windowID() const;
    // A shown window that lies off the recorded screen comes over to its right side.
    void keep(const Screen& screen);
    // Makes the panel's native window ahead of the first recording and paints it once, without showing it.
    void buildAhead();
    // Puts a window the user has not shown on screen, transparent, so that the recording can list it.
    void prepareForCapture();
    // Takes it off again unless the user shows it.
    void park();
    // None while the panel is off screen.
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;

    bool wantsShown() const { return visible; }

    // The window's size for a usable screen height, a phone size and the picture's proportions: the phone
    // body (the window less its shadow margin) keeps the picture's proportions, clamped to 0.3…1.8.
    static Size sizeFor(double screenHeight, BubbleSize size, double aspect);

    // The right-click menu as it is built now; the caller owns it.
    QMenu* makeMenu();
    FloatingPanel* panel() const { return panel_; }
    PhoneView* view() const { return view_; }

private:
    PhoneWindowController();
    void applySize();
    void placeInitially();
    // Every move of the program's own goes through here. Until the teacher has chosen a place (one is
    // stored), the program's moves are not remembered; from then on they are too, so that a new size keeps
    // the window's centre where the teacher left it.
    void setFrame(const Rect& frame);
    void moved();
    void orderOut();

    Prefs& prefs_;
    PhoneManager& phone_;
    QPointer<FloatingPanel> panel_;
    PhoneView* view_ = nullptr; // owned by the panel
    // Where the program put the window lately: the moves the window reports to those places are its own,
    // and they may come late (the X server answers the requests in turn). Any other is the teacher's.
    std::deque<Point> placedAt_;
    bool placing_ = false;
};

} // namespace zelvo
