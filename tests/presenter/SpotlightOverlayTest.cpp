#include "presenter/SpotlightOverlay.h"

#include "platform/input/SyntheticInputMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace zelvo;

namespace {

constexpr double pi = std::numbers::pi;

void expectRect(const Rect& actual, const Rect& expected, const char* what) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-9) << what;
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

Screen screenAt(Rect frame) {
    Screen screen;
    screen.displayID = 7;
    screen.frame = frame;
    screen.visibleFrame = frame;
    return screen;
}

// The overlay with a pointer the test moves, and the circles it reports; stops the overlay afterwards.
class SpotlightOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Host time only runs forwards: each test starts later than the one before, past any cool-down.
        static double clock = 0;
        clock += 1000;
        base = clock;
        InputMonitor::setShared(pointer);
        SpotlightOverlay::onCircle = [this](double time) { circles.push_back(time); };
    }
    void TearDown() override {
        SpotlightOverlay::stop();
        SpotlightOverlay::shared().setSpotlight(false);
        SpotlightOverlay::onCircle = nullptr;
        InputMonitor::setShared(nullptr);
    }

    // Host time `seconds` into this test.
    double at(double seconds) const { return base + seconds; }

    // Draws 1.5 quick turns about a point of the screen, one tick every 1/60 s from `start` seconds.
    void circle(Point centre, double start) {
        for (int i = 0; i <= 36; ++i) {
            const double angle = 3 * pi * i / 36;
            pointer->setMouseLocation({centre.x + 100 * std::cos(angle), centre.y + 100 * std::sin(angle)});
            overlay().tick(at(start + i / 60.0));
        }
    }

    static SpotlightOverlay& overlay() { return SpotlightOverlay::shared(); }

    std::shared_ptr<SyntheticInputMonitor> pointer = std::make_shared<SyntheticInputMonitor>();
    std::vector<double> circles;
    double base = 0;
};

} // namespace

TEST(SpotlightGeometry, HoleAndSidesFollowTheScreenHeight) {
    const Rect bounds(0, 0, 1920, 1080);
    // Inner radius 0.17 × 1080 = 183.6, outer 1.45 × that = 266.22.
    const auto middle = SpotlightOverlay::spotGeometry(bounds, {960, 540});
    EXPECT_NEAR(middle.inner, 183.6, 1e-9);
    EXPECT_NEAR(middle.outer, 266.22, 1e-9);
    expectRect(middle.hole, Rect(693.78, 273.78, 532.44, 532.44), "hole");
    expectRect(middle.sides[0], Rect(0, 806.22, 1920, 273.78), "top");
    expectRect(middle.sides[1], Rect(0, 0, 1920, 273.78), "bottom");
    expectRect(middle.sides[2], Rect(0, 273.78, 693.78, 532.44), "left");
    expectRect(middle.sides[3], Rect(1226.22, 273.78, 693.78, 532.44), "right");

    // At the top left corner the sides there shrink to nothing, never below.
    const auto corner = SpotlightOverlay::spotGeometry(bounds, {10, 1075});
    EXPECT_EQ(corner.sides[0].size.height, 0);
    EXPECT_EQ(corner.sides[2].size.width, 0);
    EXPECT_NEAR(corner.sides[1].height(), 1075 - 266.22, 1e-9);
    EXPECT_NEAR(corner.sides[3].minX(), 10 + 266.22, 1e-9);

    // The click bubble's picture: radius 0.034 × 1080 = 36.72, side ceil(4.2 × 36.72) = 155.
    expectRect(SpotlightOverlay::bubbleFrame(bounds, {300, 200}), Rect(222.5, 122.5, 155, 155), "bubble");
}

TEST_F(SpotlightOverlayTest, SpotlightEasesInAndOutAndFollowsThePointer) {
    pointer->setMouseLocation({100, 100});
    SpotlightOverlay::start(screenAt(Rect(0, 0, 1920, 1080)), true);
    EXPECT_TRUE(overlay().isActive());
    EXPECT_EQ(overlay().effects().spotCenter, (Point{100, 100}));

    // Nothing shown and nothing wanted: a tick touches nothing.
    overlay().tick(at(1.0));
    EXPECT_FALSE(overlay().effects().drewSomething);

    overlay().setSpotlight(true);
    pointer->setMouseLocation({300, 500});
    overlay().tick(at(1.02));
    EXPECT_NEAR(overlay().effects().spotAlpha, 0.14, 1e-12);
    EXPECT_NEAR(overlay().effects().spotCenter.x, 100 + 200 * 0.45, 1e-9);
    EXPECT_NEAR(overlay().effects().spotCenter.y, 100 + 400 * 0.45, 1e-9);
    EXPECT_EQ(overlay().effects().mouse, (Point{300, 500}));
    EXPECT_TRUE(overlay().effects().drewSomething);
    EXPECT_NEAR(overlay().effects().holeKey, 183.6, 1e-9);

    for (int i = 0; i < 200; ++i) {
        overlay().tick(at(1.04 + i / 60.0));
    }
    EXPECT_GT(overlay().effects().spotAlpha, 0.999);
    EXPECT_LT(overlay().effects().spotAlpha, 1.0);

    // Off: the opacity falls by 0.86 a tick and snaps to 0 after 39 ticks.
    overlay().setSpotlight(false);
    int ticks = 0;
    while (overlay().effects().spotAlpha > 0 && ticks < 100) {
        overlay().tick(at(10 + ticks / 60.0));
        ++ticks;
    }
    EXPECT_EQ(ticks, 39);
    EXPECT_FALSE(overlay().effects().drewSomething);
}

TEST_F(SpotlightOverlayTest, CircleReportsItsHostTimeAndShowsTheBubbleAtThePointer) {
    SpotlightOverlay::start(screenAt(Rect(0, 0, 1920, 1080)), true);
    circle({800, 600}, 50);
    ASSERT_EQ(circles.size(), 1u);
    // The tick that completed the circle: the 29th sample, 28/60 s after the first.
    EXPECT_NEAR(circles[0], at(50 + 28 / 60.0), 1e-9);
    ASSERT_TRUE(overlay().effects().bubbleStart.has_value());
    EXPECT_DOUBLE_EQ(*overlay().effects().bubbleStart, circles[0]);
    EXPECT_TRUE(overlay().effects().drewSomething);

    // The bubble sits on the raw pointer while the (unlit) spotlight centre lags behind it.
    pointer->setMouseLocation({1500, 200});
    overlay().tick(at(51));
    EXPECT_EQ(overlay().effects().mouse, (Point{1500, 200}));
    EXPECT_NE(overlay().effects().spotCenter, (Point{1500, 200}));

    // The bubble lives 3.4 s; then the effects are cleared once, and later ticks touch nothing.
    overlay().tick(circles[0] + 3.41);
    EXPECT_FALSE(overlay().effects().drewSomething);
}

TEST_F(SpotlightOverlayTest, PositionsAreRelativeToTheRecordedScreen) {
    // A second screen to the right of the first: its own coordinates start at its bottom left corner.
    SpotlightOverlay::start(screenAt(Rect(1920, 0, 1440, 900)), true);
    circle({1920 + 500, 400}, 5);
    EXPECT_EQ(circles.size(), 1u);
    EXPECT_NEAR(overlay().effects().mouse.x, 500 + 100 * std::cos(3 * pi), 1e-9);
    EXPECT_NEAR(overlay().effects().mouse.y, 400, 1e-6);
}

TEST_F(SpotlightOverlayTest, WithoutBubblesNoCircleIsReportedButTheSpotlightWorks) {
    SpotlightOverlay::start(screenAt(Rect(0, 0, 1920, 1080)), false);
    EXPECT_FALSE(overlay().showsBubbles());
    overlay().setSpotlight(true);
    circle({800, 600}, 20);
    EXPECT_TRUE(circles.empty());
    EXPECT_FALSE(overlay().effects().bubbleStart.has_value());
    EXPECT_GT(overlay().effects().spotAlpha, 0.9);
}

TEST_F(SpotlightOverlayTest, StopClearsTheEffectsAndTheNextStartShowsNothingUntilAsked) {
    const Screen first = screenAt(Rect(0, 0, 1920, 1080));
    SpotlightOverlay::prepare(first);
    SpotlightOverlay::park();
    SpotlightOverlay::start(first, true);
    overlay().setSpotlight(true);
    circle({800, 600}, 30);
    ASSERT_EQ(circles.size(), 1u);

    SpotlightOverlay::stop();
    EXPECT_FALSE(overlay().isActive());
    EXPECT_FALSE(overlay().showsSpotlight());
    EXPECT_EQ(overlay().effects().spotAlpha, 0);
    EXPECT_FALSE(overlay().effects().bubbleStart.has_value());
    EXPECT_FALSE(overlay().effects().drewSomething);
    // The hole image made for this height stays.
    EXPECT_NEAR(overlay().effects().holeKey, 183.6, 1e-9);

    SpotlightOverlay::start(screenAt(Rect(0, 0, 1440, 900)), true);
    pointer->setMouseLocation({200, 200});
    overlay().tick(at(40));
    EXPECT_FALSE(overlay().effects().drewSomething);
    overlay().setSpotlight(true);
    overlay().tick(at(40.02));
    EXPECT_TRUE(overlay().effects().drewSomething);
    EXPECT_NEAR(overlay().effects().holeKey, 0.17 * 900, 1e-9);
}

TEST_F(SpotlightOverlayTest, PrepareShowsThePanelAndParkHidesItUnlessRunning) {
    const Screen screen = screenAt(Rect(0, 0, 1920, 1080));
    SpotlightOverlay::prepare(screen);
    EXPECT_TRUE(overlay().isPanelShown());
    EXPECT_FALSE(overlay().effects().drewSomething);
    SpotlightOverlay::park();
    EXPECT_FALSE(overlay().isPanelShown());

    SpotlightOverlay::prepare(screen);
    SpotlightOverlay::start(screen, true);
    SpotlightOverlay::park();
    EXPECT_TRUE(overlay().isActive());
    EXPECT_TRUE(overlay().isPanelShown());
    overlay().setSpotlight(true);
    overlay().tick(at(3));
    EXPECT_TRUE(overlay().effects().drewSomething);

    SpotlightOverlay::stop();
    EXPECT_FALSE(overlay().isPanelShown());
}
