#pragma once

#include "platform/capture/x11/ExclusionPlan.h"

#include <chrono>
#include <optional>
#include <vector>

namespace zelvo::x11 {

// The places an excluded window left (it shrank, moved or went) while the screen may still show it
// there: a compositing manager paints such a change only when it gets to it, and on a busy machine that
// can take seconds. Until then each place is taken out of the picture like an excluded window. The screen
// counts as painted again once the root reports painting, anywhere, `quietAfterChange` after the change
// (sooner it can be a painting the manager began before it saw the change) and `settleTime` has passed
// since: a manager paints everything that changed at once. A manager that paints nothing keeps the
// places out for as long. Pure; lives on its owner's queue.
class VacatedPlaces {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds quietAfterChange{100};
    static constexpr std::chrono::milliseconds settleTime{500};
    // More places than this become the one rectangle around them all.
    static constexpr size_t most = 16;

    // The window was at `before` and is now at `after` (empty when it went): the part of `before` outside
    // `after`, within `bounds`, is a vacated place.
    void left(const PixelRect& before, const PixelRect& after, const PixelRect& bounds, Clock::time_point now);
    // The root reported painting.
    void painted(Clock::time_point now);
    // The places still vacated.
    std::vector<PixelRect> places(Clock::time_point now);
    void clear() { places_.clear(); }

private:
    struct Place {
        PixelRect rect;
        Clock::time_point since;
        std::optional<Clock::time_point> paintedAt;
    };
    std::vector<Place> places_;
};

} // namespace zelvo::x11
