#include "platform/capture/x11/FrameSlots.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace zelvo;
using namespace zelvo::x11;

namespace {

// Firings at the given host times, at 30 frames per second from 100 s: the stamps, none where no frame.
std::vector<std::optional<double>> stampsOf(const std::vector<double>& firings) {
    FrameSlots slots;
    slots.restart(100.0, 1.0 / 30);
    std::vector<std::optional<double>> stamps;
    for (const double at : firings) {
        const std::optional<MediaTime> stamp = slots.take(at);
        stamps.push_back(stamp ? std::optional(stamp->seconds()) : std::nullopt);
    }
    return stamps;
}

} // namespace

TEST(FrameSlots, StampsFramesByTheirIntervalAndMakesOneFramePerInterval) {
    constexpr double i = 1.0 / 30;
    struct Case {
        const char* what;
        std::vector<double> firings;
        std::vector<std::optional<double>> stamps;
    };
    const std::vector<Case> cases{
        {"firings held up by a busy machine, each within its interval",
         {100.0001, 100 + i + 0.020, 100 + 2 * i + 0.001, 100 + 3 * i + 0.031},
         {100.0, 100 + i, 100 + 2 * i, 100 + 3 * i}},
        {"a firing held past the next deadline, then the one due then at once: one frame for that interval",
         {100.0001, 100 + 2.3 * i, 100 + 2.3 * i + 0.0001, 100 + 3 * i + 0.0001},
         {100.0, 100 + 2 * i, std::nullopt, 100 + 3 * i}},
        {"an interval with no firing stays empty",
         {100.0001, 100 + 2 * i + 0.0001},
         {100.0, 100 + 2 * i}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto stamps = stampsOf(c.firings);
        ASSERT_EQ(stamps.size(), c.stamps.size());
        for (size_t k = 0; k < stamps.size(); ++k) {
            ASSERT_EQ(stamps[k].has_value(), c.stamps[k].has_value()) << "firing " << k;
            if (stamps[k]) {
                EXPECT_NEAR(*stamps[k], *c.stamps[k], 1e-6) << "firing " << k;
            }
        }
    }
}

TEST(FrameSlots, ARestartAtANewRateCountsItsIntervalsFromThen) {
    FrameSlots slots;
    slots.restart(10.0, 1.0 / 30);
    ASSERT_TRUE(slots.take(10.5001));
    slots.restart(10.51, 1.0 / 60);
    const auto first = slots.take(10.5101);
    const auto second = slots.take(10.51 + 1.0 / 60 + 0.005);
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(first->seconds(), 10.51, 1e-6);
    EXPECT_NEAR((*second - *first).seconds(), 1.0 / 60, 1e-6);
}
