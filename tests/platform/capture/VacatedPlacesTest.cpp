#include "platform/capture/x11/VacatedPlaces.h"

#include <gtest/gtest.h>

using namespace zelvo::x11;
using namespace std::chrono_literals;

namespace {
const PixelRect screen{0, 0, 1920, 1080};
const VacatedPlaces::Clock::time_point t0{};
} // namespace

TEST(VacatedPlaces, APlaceStaysOutUntilTheScreenIsPaintedAfterTheChangeAndSettles) {
    VacatedPlaces places;
    // A bar that shrank from both ends: the two ends, not its new middle.
    places.left({700, 480, 520, 120}, {860, 480, 200, 120}, screen, t0);
    EXPECT_EQ(places.places(t0), (std::vector<PixelRect>{{700, 480, 160, 120}, {1060, 480, 160, 120}}));

    // A painting reported right after the change may have been begun before the manager saw it.
    places.painted(t0 + 50ms);
    EXPECT_EQ(places.places(t0 + 5s).size(), 2u) << "a manager that paints nothing keeps them out";

    places.painted(t0 + 5s);
    EXPECT_EQ(places.places(t0 + 5s + VacatedPlaces::settleTime - 1ms).size(), 2u);
    EXPECT_TRUE(places.places(t0 + 5s + VacatedPlaces::settleTime).empty());
}

TEST(VacatedPlaces, WhatIsLeftIsWithinTheScreenAndADraggedTrailBecomesOneRectangle) {
    VacatedPlaces places;
    places.left({1800, 1000, 300, 200}, {}, screen, t0);
    EXPECT_EQ(places.places(t0), (std::vector<PixelRect>{{1800, 1000, 120, 80}}));
    places.left({100, 100, 50, 50}, {100, 100, 50, 50}, screen, t0);
    EXPECT_EQ(places.places(t0).size(), 1u) << "a window that stayed leaves nothing";

    places.clear();
    for (int step = 0; step <= static_cast<int>(VacatedPlaces::most); ++step) {
        places.left({step * 10, 0, 10, 10}, {}, screen, t0 + step * 33ms);
    }
    EXPECT_EQ(places.places(t0 + 1s), (std::vector<PixelRect>{{0, 0, 170, 10}}));
    // The merged trail counts from its latest change.
    const auto last = t0 + static_cast<int>(VacatedPlaces::most) * 33ms;
    places.painted(last + VacatedPlaces::quietAfterChange - 1ms);
    places.painted(last + VacatedPlaces::quietAfterChange);
    EXPECT_TRUE(places.places(last + VacatedPlaces::quietAfterChange + VacatedPlaces::settleTime).empty());
}
