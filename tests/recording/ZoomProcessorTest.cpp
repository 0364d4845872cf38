#include "recording/ZoomProcessor.h"

#include "platform/core/HostClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace zelvo;

namespace {

using Bubble = ZoomProcessor::BubbleInfo;

// A compositor on a 1920 × 1080 point display at the origin.
struct Compositor {
    ZoomProcessor zoom;
    double t = 100.0;

    Compositor() { zoom.configure(Rect(0, 0, 1920, 1080)); }
    void pointer(double u, double v, std::vector<Bubble> bubbles = {}) {
        zoom.update({u * 1920, v * 1080}, std::move(bubbles));
    }
    // Steps of 0.1 s.
    void run(int steps) {
        for (int i = 0; i < steps; ++i) {
            zoom.step(t);
            t += 0.1;
        }
    }
    const ZoomProcessor::Animation& a() const { return zoom.animation(); }
};

} // namespace

TEST(ZoomProcessor, LevelsAreClamped) {
    const std::pair<double, double> cases[] = {{10, 6.0}, {1.0, 1.05}, {2.5, 2.5}, {6.0, 6.0}, {-3, 1.05}};
    for (const auto& [asked, stored] : cases) {
        ZoomProcessor zoom;
        zoom.setLevel(asked);
        EXPECT_DOUBLE_EQ(zoom.controls().level, stored) << asked;
        zoom.focus({0.3, 0.4}, asked);
        EXPECT_DOUBLE_EQ(zoom.controls().level, stored) << asked;
        EXPECT_TRUE(zoom.controls().enabled);
        EXPECT_FALSE(zoom.controls().follow);
        EXPECT_EQ(zoom.controls().anchor, (Point{0.3, 0.4}));
    }
}

TEST(ZoomProcessor, AnchorFreezesOnlyOnTheFirstSwitch) {
    Compositor c;
    c.pointer(0.2, 0.3);
    c.zoom.setEnabled(true);
    c.pointer(0.7, 0.8);
    c.zoom.setEnabled(true);
    EXPECT_EQ(c.zoom.controls().anchor, (Point{0.2, 0.3}));

    c.zoom.setFollow(false);
    EXPECT_EQ(c.zoom.controls().anchor, (Point{0.7, 0.8}));
    c.pointer(0.1, 0.1);
    c.zoom.setFollow(false);
    EXPECT_EQ(c.zoom.controls().anchor, (Point{0.7, 0.8}));

    // The pointer is normalised to the configured display frame, y up.
    ZoomProcessor offset;
    offset.configure(Rect(1920, -200, 1000, 500));
    offset.update({2170, 50}, {});
    EXPECT_EQ(offset.controls().mouse, (Point{0.25, 0.5}));
}

TEST(ZoomProcessor, ZoomTargetOfRegions) {
    const std::pair<double, double> cases[] = {{0.02, 20.0}, {0.5, 2.0}, {1.0, 1.0}};
    for (const auto& [width, target] : cases) {
        Compositor c;
        c.zoom.setRegion(Rect(0.1, 0.1, width, width));
        c.zoom.setEnabled(true); // a region overrides the level
        c.run(1);
        EXPECT_DOUBLE_EQ(c.a().zoomTarget, target) << width;
    }
}

TEST(ZoomProcessor, FirstStepRegistersTheTargetWithoutMoving) {
    Compositor c;
    c.pointer(0.5, 0.5);
    c.zoom.setEnabled(true);
    c.run(1);
    EXPECT_DOUBLE_EQ(c.a().zoomTarget, 2.0);
    ASSERT_TRUE(c.a().zoomFrom);
    EXPECT_EQ(c.a().zoomFrom->first, (Point{0, 0}));
    EXPECT_DOUBLE_EQ(c.a().zoomFrom->second, 1.0);
    EXPECT_DOUBLE_EQ(c.a().scale, 1.0);
    EXPECT_EQ(c.a().centerTarget, (Point{0.5, 0.5}));
}

TEST(ZoomProcessor, LongGapsAdvanceByATenthOfASecond) {
    Compositor c;
    c.zoom.setEnabled(true);
    c.zoom.step(10.0);
    c.zoom.step(13.0);
    EXPECT_NEAR(c.a().scale, 1.0 + (2.0 - 1.0) * 0.6, 1e-12);
    // Time running backwards moves nothing.
    c.zoom.step(12.0);
    EXPECT_NEAR(c.a().scale, 1.6, 1e-12);
}

TEST(ZoomProcessor, ZoomingInAtTheLeftEdgeKeepsThePointerThere) {
    Compositor c;
    c.pointer(0.0, 0.5);
    c.zoom.setEnabled(true);
    c.run(1);
    ASSERT_TRUE(c.a().zoomFixed);
    EXPECT_DOUBLE_EQ(c.a().zoomFixed->x, 0.0) << "the pointer's place is the fixed point";
    c.run(3);
    EXPECT_NEAR(c.a().center.x, 0.5 / c.a().scale, 1e-12) << "view origin 0 all through";
    c.run(30);
    EXPECT_DOUBLE_EQ(c.a().scale, 2.0);
    EXPECT_NEAR(c.a().center.x, 0.25, 1e-9);
}

// During a transition the fixed point keeps its place in the view.
TEST(ZoomProcessor, TransitionKeepsTheFixedPoint) {
    struct Case {
        const char* name;
        Point pointer;
        double level;
        bool follow;
    };
    const Case cases[] = {
        {"follow, pointer off centre", {0.8, 0.3}, 3.0, true},
        {"anchor", {0.1, 0.9}, 2.0, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Compositor c;
        c.pointer(tc.pointer.x, tc.pointer.y);
        c.zoom.setFollow(tc.follow);
        c.zoom.setLevel(tc.level);
        c.zoom.setEnabled(true);
        c.run(1);
        ASSERT_TRUE(c.a().zoomFixed);
        const Point f = *c.a().zoomFixed;
        const auto [o0, w0] = *c.a().zoomFrom;
        const double relX = (f.x - o0.x) / w0;
        const double relY = (f.y - o0.y) / w0;
        for (int i = 0; i < 6; ++i) {
            c.run(1);
            const double w = 1 / std::max(c.a().scale, 1.0);
            const Point o{c.a().center.x - w / 2, c.a().center.y - w / 2};
            EXPECT_NEAR((f.x - o.x) / w, relX, 1e-9);
            EXPECT_NEAR((f.y - o.y) / w, relY, 1e-9);
        }
        c.run(40);
        EXPECT_DOUBLE_EQ(c.a().scale, tc.level);
        EXPECT_FALSE(c.a().zoomFixed);
        const double half = 0.5 / tc.level;
        EXPECT_GE(c.a().center.x, half - 1e-12);
        EXPECT_LE(c.a().center.x, 1 - half + 1e-12);
    }
}

TEST(ZoomProcessor, DeadZoneWhileFollowing) {
    Compositor c;
    c.pointer(0.5, 0.5);
    c.zoom.setEnabled(true);
    c.run(40);
    ASSERT_DOUBLE_EQ(c.a().scale, 2.0);
    const Point settled = c.a().center;
    // Within 0.1375 (0.55 × 0.25) of the target on each axis: nothing moves.
    c.pointer(0.5 + 0.137, 0.5 - 0.137);
    c.run(10);
    EXPECT_EQ(c.a().center, settled);
    // Beyond it the target follows, keeping the pointer at the dead zone's edge.
    c.pointer(0.5 + 0.2, 0.5);
    c.run(1);
    EXPECT_NEAR(c.a().centerTarget.x, 0.7 - 0.1375, 1e-12);
    EXPECT_DOUBLE_EQ(c.a().centerTarget.y, 0.5);
    EXPECT_GT(c.a().center.x, settled.x);
}

TEST(ZoomProcessor, ZoomOutEndsCentredAndRegionsCentre) {
    Compositor c;
    c.zoom.setRegion(Rect(0.6, 0.1, 0.25, 0.25));
    c.run(60);
    EXPECT_DOUBLE_EQ(c.a().scale, 4.0);
    EXPECT_NEAR(c.a().center.x, 0.725, 1e-9);
    EXPECT_NEAR(c.a().center.y, 0.225, 1e-9);
    c.zoom.setRegion(std::nullopt);
    c.run(60);
    EXPECT_DOUBLE_EQ(c.a().scale, 1.0);
    EXPECT_NEAR(c.a().center.x, 0.5, 1e-9);
    EXPECT_NEAR(c.a().center.y, 0.5, 1e-9);
    EXPECT_FALSE(c.zoom.needsProcessing());
    EXPECT_FALSE(c.zoom.isAnimating());
}

TEST(ZoomProcessor, SpotlightAndColumnEase) {
    Compositor c;
    c.pointer(0.3, 0.6);
    c.zoom.setSpotlight(true);
    c.zoom.setColumn(true, false);
    c.run(1);
    EXPECT_DOUBLE_EQ(c.a().spotAlpha, 0.0);
    c.run(1);
    EXPECT_NEAR(c.a().spotAlpha, 0.8, 1e-12);
    EXPECT_NEAR(c.a().colT, 0.55, 1e-12);
    EXPECT_NEAR(c.a().spot.x, 0.3, 1e-12) << "16 × 0.1 ≥ 1: the spot reaches the pointer";
    c.run(10);
    EXPECT_DOUBLE_EQ(c.a().colT, 1.0);
    EXPECT_LT(c.a().spotAlpha, 1.0) << "no snap at the top";
    EXPECT_EQ(c.a().ringPos, (Point{0.3, 0.6}));
    c.zoom.setSpotlight(false);
    c.zoom.setColumn(false, false);
    c.run(10);
    EXPECT_DOUBLE_EQ(c.a().spotAlpha, 0.0);
    EXPECT_DOUBLE_EQ(c.a().colT, 0.0);
}

TEST(ZoomProcessor, NothingActiveNeedsNoProcessing) {
    Compositor c;
    const Bubble camera(Rect(100, 100, 200, 200), true, 0, std::nullopt, Rect(90, 90, 220, 240), 0);
    c.pointer(0.5, 0.5, {camera});
    c.run(1);
    EXPECT_FALSE(c.zoom.needsProcessing());
    EXPECT_FALSE(c.zoom.isAnimating());

    // A frame for a key no bubble has changes nothing; one for a listed bubble does.
    c.zoom.setOverlay(1, PixelBuffer::allocate(16, 16, PixelFormat::bgra));
    EXPECT_FALSE(c.zoom.needsProcessing());
    EXPECT_FALSE(c.zoom.isAnimating());
    c.zoom.setOverlay(0, PixelBuffer::allocate(16, 16, PixelFormat::bgra));
    EXPECT_TRUE(c.zoom.needsProcessing());
    EXPECT_TRUE(c.zoom.isAnimating());
    c.pointer(0.5, 0.5, {});
    EXPECT_FALSE(c.zoom.needsProcessing());

    // Each active thing on its own.
    const std::function<void(ZoomProcessor&)> switches[] = {
        [](ZoomProcessor& z) { z.setEnabled(true); },
        [](ZoomProcessor& z) { z.setSpotlight(true); },
        [](ZoomProcessor& z) { z.setColumn(true, true); },
        [](ZoomProcessor& z) { z.setRegion(Rect(0, 0, 0.5, 0.5)); },
        [](ZoomProcessor& z) { z.showBubble(HostClock::now(), {Qt::red}); },
    };
    for (const auto& on : switches) {
        Compositor d;
        d.run(1);
        on(d.zoom);
        EXPECT_TRUE(d.zoom.needsProcessing());
        EXPECT_TRUE(d.zoom.isAnimating());
    }
    // A bubble that has lived its 3.4 s is gone.
    Compositor old;
    old.zoom.showBubble(HostClock::now() - 3.5, {Qt::red});
    EXPECT_FALSE(old.zoom.needsProcessing());
    EXPECT_FALSE(old.zoom.isAnimating());
}

// The screen-frame queue steps and renders (name tag and pointer bubble included, off the GUI
// thread) while the main thread and the capture queues set their state.
TEST(ZoomProcessor, RendersWhileOtherThreadsSetState) {
    ZoomProcessor zoom;
    zoom.configure(Rect(0, 0, 320, 180));
    const auto filled = [](int w, int h, uint8_t v) {
        PixelBufferRef b = PixelBuffer::allocate(w, h, PixelFormat::bgra);
        std::memset(b->data(), v, static_cast<std::size_t>(b->stride()) * h);
        return b;
    };
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread frames([&] {
        const PixelBufferRef captured = filled(320, 180, 200);
        double t = 1000;
        while (!stop) {
            zoom.step(t += 1.0 / 30);
            if (zoom.needsProcessing() || zoom.isAnimating()) {
                if (zoom.render(captured, MediaTime::fromSeconds(t), MediaTime(1, 30))) {
                    ++rendered;
                }
            }
        }
    });
    std::thread overlays([&] {
        while (!stop) {
            zoom.setOverlay(0, filled(40, 40, 90));
            zoom.setCameraFrame(filled(64, 48, 30));
        }
    });
    const Bubble camera(Rect(10, 10, 60, 60), true, 0, Rect(10, 0, 60, 8), Rect(5, 0, 70, 75), 0);
    const Bubble phone(Rect(200, 20, 50, 100), false, 0.2, std::nullopt, Rect(200, 20, 50, 100), 2);
    for (int i = 0; i < 400 || rendered < 20; ++i) {
        zoom.update({static_cast<double>(i % 320), static_cast<double>(i % 180)},
                    i % 2 ? std::vector<Bubble>{camera, phone} : std::vector<Bubble>{phone});
        zoom.setEnabled(i % 50 < 25);
        zoom.setSpotlight(i % 40 < 20);
        zoom.setColumn(i % 60 < 30, i % 120 < 60);
        zoom.setNameTag(NameTag::Text{QString("Ana %1").arg(i % 3), "Tutora"});
        zoom.setRegion(i % 70 < 10 ? std::optional<Rect>(Rect(0.2, 0.2, 0.3, 0.3)) : std::nullopt);
        if (i % 30 == 0) {
            zoom.showBubble(HostClock::now(), {Qt::red, Qt::blue});
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (i > 100000) {
            break;
        }
    }
    stop = true;
    frames.join();
    overlays.join();
    EXPECT_GE(rendered.load(), 20);
}
