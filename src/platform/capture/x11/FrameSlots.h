#pragma once

#include "platform/core/MediaTime.h"

#include <cstdint>
#include <optional>

namespace zelvo::x11 {

// The time stamps of a capture that makes one frame per timer firing. Each frame is stamped with the
// start of the frame interval it is made in, so frames made once per interval lie exactly one interval
// apart in the file, however late the machine's load made each firing; a firing that comes in an
// interval that already has its frame (one held up past the next deadline, then run at once) makes none.
// Lives on its source's queue.
class FrameSlots {
public:
    // Intervals of `interval` seconds from `origin`, host seconds; no interval has its frame yet.
    void restart(double origin, double interval);
    // The stamp of a frame made at host time `now`, and that interval taken; none when it was taken.
    std::optional<MediaTime> take(double now);

private:
    double origin_ = 0;
    double interval_ = 0;
    int64_t last_ = -1;
};

} // namespace zelvo::x11
