#include "platform/core/HostClock.h"

#include <ctime>

namespace zelvo::HostClock {

static long long monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

double now() { return fromNanoseconds(monotonicNanoseconds()); }

MediaTime nowTime() { return MediaTime(monotonicNanoseconds(), 1'000'000'000); }

} // namespace zelvo::HostClock
