#include "presenter/CircleGesture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace zelvo;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double screenHeight = 1080;
constexpr double tick = 1.0 / 60;

// The times at which the detector reported a circle while it was fed the path, one sample per tick.
template <class Path>
std::vector<double> detections(CircleGesture& gesture, double seconds, Path path, double start = 10) {
    std::vector<double> found;
    const int ticks = static_cast<int>(std::lround(seconds / tick));
    for (int i = 0; i <= ticks; ++i) {
        const double t = start + i * tick;
        if (gesture.add(path(i * tick), t, screenHeight)) {
            found.push_back(t);
        }
    }
    return found;
}

// A circle of `radius` points about (600, 500), `turns` times round in `seconds`.
auto circling(double radius, double turns, double seconds) {
    return [=](double elapsed) {
        const double angle = 2 * pi * turns * elapsed / seconds;
        return Point{600 + radius * std::cos(angle), 500 + radius * std::sin(angle)};
    };
}

} // namespace

TEST(CircleGesture, DetectsOnlyQuickLargeCirclesOfMoreThanATurn) {
    struct Case {
        const char* what;
        double radius;
        double turns;
        double seconds;
        size_t expected;
    };
    const Case cases[] = {
        {"a quick circle of one and a half turns", 100, 1.5, 0.6, 1},
        {"the same circle drawn clockwise", 100, -1.5, 0.6, 1},
        {"one turn only (2π < 2.2π)", 150, 1.0, 0.4, 0},
        {"too slow: under 0.9 screen heights a second", 100, 2.5, 2.0, 0},
        {"too small: a path under 0.3 screen heights", 30, 1.5, 0.2, 0},
    };
    for (const Case& c : cases) {
        CircleGesture gesture;
        EXPECT_EQ(detections(gesture, c.seconds, circling(c.radius, c.turns, c.seconds)).size(), c.expected)
            << c.what;
    }
}

TEST(CircleGesture, IgnoresLinesAndJitter) {
    CircleGesture line;
    EXPECT_TRUE(detections(line, 0.5, [](double t) { return Point{100 + 3000 * t, 400 + 500 * t}; }).empty());

    // A hand resting on the mouse: the pointer wanders within two points for seconds.
    CircleGesture jitter;
    uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / (1u << 24)) * 4 - 2;
    };
    EXPECT_TRUE(detections(jitter, 3.0, [&](double) { return Point{800 + noise(), 600 + noise()}; }).empty());

    // Quick zigzags back and forth turn by ±π each time, which cancels out.
    CircleGesture zigzag;
    EXPECT_TRUE(detections(zigzag, 1.0, [](double t) {
                    const int step = static_cast<int>(std::lround(t / tick));
                    return Point{step % 2 == 0 ? 500.0 : 700.0, 500 + step * 3.0};
                }).empty());
}

TEST(CircleGesture, ReportsTheTimeOfTheSampleThatCompletesTheCircle) {
    // 1.5 turns in 0.6 s: the turn passes 2.2π about 2.2/3 of the way through (0.44 s).
    CircleGesture gesture;
    const std::vector<double> found = detections(gesture, 0.6, circling(100, 1.5, 0.6), 100);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0], 100.40);
    EXPECT_LT(found[0], 100.48);
    // The samples were emptied: only those after the detection remain.
    ASSERT_FALSE(gesture.samples.empty());
    EXPECT_GT(gesture.samples.front().t, found[0]);
    EXPECT_DOUBLE_EQ(gesture.cooldownUntil, found[0] + 0.4);
}

TEST(CircleGesture, SecondCircleWaitsForTheCooldownAndFreshSamples) {
    // Circling on and on, 2.5 turns a second: each detection empties the samples, so the next one needs
    // another 1.1 turns, and never comes within 0.4 s of the previous.
    CircleGesture gesture;
    const std::vector<double> found = detections(gesture, 2.0, circling(120, 5, 2.0));
    ASSERT_GE(found.size(), 2u);
    for (size_t i = 1; i < found.size(); ++i) {
        EXPECT_GE(found[i] - found[i - 1], 0.4 - 1e-9);
    }

    // Right after a detection, even a perfect circle inside the cool-down is refused.
    CircleGesture cooling;
    cooling.cooldownUntil = 10 + 0.6;
    EXPECT_TRUE(detections(cooling, 0.5, circling(100, 1.5, 0.5)).empty());
}

TEST(CircleGesture, SmallMovesAndOldSamples) {
    CircleGesture gesture;
    EXPECT_FALSE(gesture.add({100, 100}, 1.0, screenHeight));
    EXPECT_FALSE(gesture.add({100.3, 100.3}, 1.01, screenHeight)); // 0.42 pt: not stored
    ASSERT_EQ(gesture.samples.size(), 1u);
    EXPECT_FALSE(gesture.add({101, 100}, 1.02, screenHeight));
    EXPECT_EQ(gesture.samples.size(), 2u);

    // After a rest of more than a second, the next move finds the earlier samples expired.
    EXPECT_FALSE(gesture.add({140, 100}, 2.5, screenHeight));
    ASSERT_EQ(gesture.samples.size(), 1u);
    EXPECT_DOUBLE_EQ(gesture.samples[0].t, 2.5);

    gesture.cooldownUntil = 7;
    gesture.reset();
    EXPECT_TRUE(gesture.samples.empty());
    EXPECT_DOUBLE_EQ(gesture.cooldownUntil, 7);
}
