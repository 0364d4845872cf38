#pragma once

#include "platform/geometry/Screens.h"

#include <functional>

namespace zelvo {

// The pointer effects shown to the presenter during a recording. GUI thread.
//
// This form has no effects panel yet: it keeps its active and spotlight flags only, and never reports
// a circling gesture through onCircle.
class SpotlightOverlay {
public:
    static SpotlightOverlay& shared();

    // Host-clock time at which the pointer drew a circle.
    static inline std::function<void(double)> onCircle;

    static void prepare(const Screen& screen);
    static void park();
    static void start(const Screen& screen, bool bubbles);
    void setSpotlight(bool on);
    static void stop();

    bool isActive() const { return active_; }
    bool showsSpotlight() const { return spotlight_; }
    bool showsBubbles() const { return bubbles_; }

private:
    SpotlightOverlay() = default;

    bool active_ = false;
    bool spotlight_ = false;
    bool bubbles_ = false;
};

} // namespace zelvo
