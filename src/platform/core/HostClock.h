#pragma once

#include "platform/core/MediaTime.h"

namespace zelvo {

// The one clock of capture, pointer events and clicks: CLOCK_MONOTONIC in seconds.
namespace HostClock {
double now();
MediaTime nowTime();
// Converts a CLOCK_MONOTONIC reading in nanoseconds or microseconds to host seconds.
inline double fromNanoseconds(long long ns) { return static_cast<double>(ns) / 1e9; }
inline double fromMicroseconds(long long us) { return static_cast<double>(us) / 1e6; }
} // namespace HostClock

} // namespace zelvo
