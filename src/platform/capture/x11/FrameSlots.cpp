#include "platform/capture/x11/FrameSlots.h"

#include <algorithm>
#include <cmath>

namespace zelvo::x11 {

void FrameSlots::restart(double origin, double interval) {
    origin_ = origin;
    interval_ = interval;
    last_ = -1;
}

std::optional<MediaTime> FrameSlots::take(double now) {
    if (!(interval_ > 0)) {
        return MediaTime::fromSeconds(now);
    }
    // The firings are due at whole intervals from a moment just after the origin, and never run early.
    const auto slot = static_cast<int64_t>(std::floor(std::max(0.0, now - origin_) / interval_));
    if (slot <= last_) {
        return std::nullopt;
    }
    last_ = slot;
    return MediaTime::fromSeconds(origin_ + static_cast<double>(slot) * interval_);
}

} // namespace zelvo::x11
