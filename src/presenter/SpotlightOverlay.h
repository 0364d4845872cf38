#pragma once

#include "platform/geometry/Screens.h"
#include "presenter/CircleGesture.h"

#include <QColor>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zelvo {

class FloatingPanel;
class PointerFXView;

// The presenter's own copy of the pointer effects during a recording: the spotlight (the screen dimmed
// but for a soft-edged circle that follows the pointer) and the click bubble that a quickly circling
// pointer sets off. One transparent, click-through panel over the recorded screen and a 60 Hz tick.
// Lives on the GUI thread. The recording gets its own effects from the compositor; this panel stays out
// of it.
class SpotlightOverlay {
public:
    static SpotlightOverlay& shared();

    // Called with the host-clock time (HostClock::now(), the clock of the recording) of each circle
    // the pointer draws.
    static inline std::function<void(double)> onCircle;

    // Builds the panel if needed, frames it to the screen and orders it in; it shows nothing yet.
    static void prepare(const Screen& screen);
    // Makes the panel and its native window ahead of the first prepare, without showing it.
    static void buildAhead();
    // Orders the panel out unless the effects are running.
    static void park();
    // Starts the effects on the screen; `bubbles` turns circle detection and the click bubble on.
    // Calling it again restarts the tick.
    static void start(const Screen& screen, bool bubbles);
    // The dimming eases in or out over the following ticks.
    void setSpotlight(bool on);
    // Ends the effects and hides the panel.
    static void stop();

    bool isActive() const { return active_; }
    bool showsSpotlight() const { return spotlight_; }
    bool showsBubbles() const { return bubbles_; }
    // Whether the panel is ordered in.
    bool isPanelShown() const;

    // What the panel shows, in its own coordinates (points, origin bottom left, y up).
    struct Effects {
        Point mouse;      // the pointer at the last tick
        Point spotCenter; // the spotlight's eased centre
        double spotAlpha = 0;
        std::optional<double> bubbleStart; // host time of the last circle
        bool drewSomething = false;        // the last tick left an effect on screen
        double holeKey = 0;                // inner radius the hole image was made for
    };
    const Effects& effects() const { return effects_; }

    // Where the dimming lies for a view of the given bounds and a spotlight centre: the clear disc of
    // radius `inner` fading to the dim at `outer`, drawn in the square `hole`, and the plain dim
    // rectangles above, below, left and right of it (never of negative size).
    struct SpotGeometry {
        double inner = 0;
        double outer = 0;
        Rect hole;
        std::array<Rect, 4> sides; // top, bottom, left, right
    };
    static SpotGeometry spotGeometry(const Rect& bounds, Point center);
    // The square the click bubble's picture fills, centred on the pointer.
    static Rect bubbleFrame(const Rect& bounds, Point mouse);

    // One step of the effects at host time `now`, with the pointer where the input monitor finds it.
    // The 60 Hz timer calls it with HostClock::now().
    void tick(double now);

private:
    SpotlightOverlay();
    void makePanel();
    void updateView(bool bubbleVisible, double now);
    void showPanelFor(const PointerFXView& view);

    QPointer<FloatingPanel> panel_;
    PointerFXView* view_ = nullptr;
    Rect panelFrame_;
    std::unique_ptr<QTimer> timer_;
    bool active_ = false;
    bool spotlight_ = false;
    bool bubbles_ = true;
    CircleGesture gesture_;
    std::vector<QColor> colors_;
    Effects effects_;
};

} // namespace zelvo
