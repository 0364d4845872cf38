#pragma once

#include "platform/geometry/Screens.h"

#include <functional>

namespace zelvo {

// The 3, 2, 1 before a recording starts. GUI thread.
//
// This form shows no countdown panel yet: it only takes the countdown's three seconds.
class Countdown {
public:
    Countdown() = delete;

    static constexpr int ticks = 3;

    // Calls done on the GUI thread after the last tick.
    static void run(const Screen& screen, std::function<void()> done);
};

} // namespace zelvo
