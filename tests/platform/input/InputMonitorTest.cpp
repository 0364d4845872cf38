#include "platform/input/InputMonitor.h"
#include "platform/input/SyntheticInputMonitor.h"
#include "platform/input/X11InputMonitor.h"

#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace zelvo {

namespace {

InputEvent eventOf(InputEventType type, double time = 1) {
    InputEvent event;
    event.type = type;
    event.timestamp = time;
    return event;
}

} // namespace

TEST(InputMonitorTest, DeliversOnlyTheTypesOfTheMaskOnTheMainThread) {
    SyntheticInputMonitor monitor;
    std::vector<InputEventType> clicks;
    std::vector<InputEventType> gestures;
    bool offMain = false;
    ASSERT_TRUE(monitor.addMonitor(InputEventMasks::mouseButtons, [&](const InputEvent& event) {
        offMain |= !MainQueue::isMainThread();
        clicks.push_back(event.type);
    }));
    ASSERT_TRUE(monitor.addMonitor(InputEventMasks::gestures, [&](const InputEvent& event) {
        gestures.push_back(event.type);
    }));

    // Posted from another thread, as a backend does.
    std::thread backend([&] {
        for (auto type : {InputEventType::leftMouseDown, InputEventType::scrollWheel, InputEventType::rightMouseUp,
                          InputEventType::otherMouseDown, InputEventType::magnify}) {
            monitor.post(eventOf(type));
        }
    });
    backend.join();
    ASSERT_TRUE(test::waitUntil([&] { return clicks.size() == 3 && gestures.size() == 2; }));
    EXPECT_EQ(clicks, (std::vector{InputEventType::leftMouseDown, InputEventType::rightMouseUp,
                                   InputEventType::otherMouseDown}));
    EXPECT_EQ(gestures, (std::vector{InputEventType::scrollWheel, InputEventType::magnify}));
    EXPECT_FALSE(offMain);
}

TEST(InputMonitorTest, DeliversOnTheQueueAskedFor) {
    SyntheticInputMonitor monitor;
    SerialQueue queue("zelvo.test.input");
    std::atomic<bool> onQueue{false};
    std::atomic<double> time{0};
    ASSERT_TRUE(monitor.addMonitor(
        InputEventMasks::leftMouseDown,
        [&](const InputEvent& event) {
            onQueue = queue.isCurrent();
            time = event.timestamp;
        },
        &queue));
    monitor.post(eventOf(InputEventType::leftMouseDown, 42.5));
    queue.sync([] {});
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(time, 42.5);
}

TEST(InputMonitorTest, RemovedMonitorMissesEventsAlreadyOnTheirWay) {
    SyntheticInputMonitor monitor;
    int calls = 0;
    const auto token = monitor.addMonitor(InputEventMasks::mouseButtons, [&](const InputEvent&) { ++calls; });
    ASSERT_TRUE(token);
    monitor.post(eventOf(InputEventType::leftMouseDown)); // queued for the main thread, not yet run
    monitor.removeMonitor(*token);
    monitor.removeMonitor(*token); // twice is no error
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
}

TEST(InputMonitorTest, QueueMayGoOnceItsMonitorIsRemoved) {
    SyntheticInputMonitor monitor;
    std::atomic<bool> running{true};
    std::thread backend([&] {
        while (running) {
            monitor.post(eventOf(InputEventType::leftMouseUp));
        }
    });
    std::atomic<int> calls{0}; // how many land does not matter: nothing may touch a queue that is gone
    for (int i = 0; i < 200; ++i) {
        auto queue = std::make_unique<SerialQueue>("zelvo.test.clicks");
        const auto token = monitor.addMonitor(
            InputEventMasks::mouseButtons, [&](const InputEvent&) { ++calls; }, queue.get());
        ASSERT_TRUE(token);
        std::this_thread::yield();
        monitor.removeMonitor(*token);
        queue.reset(); // the backend goes on posting meanwhile
    }
    running = false;
    backend.join();
}

TEST(InputMonitorTest, ListensWhileAnyMonitorExists) {
    SyntheticInputMonitor monitor;
    EXPECT_FALSE(monitor.listening());
    const auto first = monitor.addMonitor(InputEventMasks::mouseButtons, [](const InputEvent&) {});
    const auto second = monitor.addMonitor(InputEventMasks::gestures, [](const InputEvent&) {});
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(monitor.listening());
    monitor.removeMonitor(*first);
    EXPECT_TRUE(monitor.listening());
    monitor.removeMonitor(*second);
    EXPECT_FALSE(monitor.listening());
    EXPECT_EQ(monitor.monitorCount(), 0u);
}

TEST(InputMonitorTest, UnavailableBackendRefusesMonitors) {
    SyntheticInputMonitor monitor;
    monitor.setAvailable(false);
    EXPECT_FALSE(monitor.addMonitor(InputEventMasks::mouseButtons, [](const InputEvent&) {}));
    EXPECT_FALSE(monitor.listening());
}

TEST(InputMonitorTest, SharedMonitorCanBeReplacedAtStartUp) {
    auto synthetic = std::make_shared<SyntheticInputMonitor>();
    synthetic->setMouseLocation({12, 34});
    synthetic->setModifierFlags(modifierAlt | modifierShift);
    InputMonitor::setShared(synthetic);
    EXPECT_EQ(InputMonitor::shared()->mouseLocation(), (Point{12, 34}));
    EXPECT_EQ(InputMonitor::shared()->modifierFlags(), modifierAlt | modifierShift);
    InputMonitor::setShared(nullptr);
}

TEST(InputMonitorTest, ServerTimestampsMapOntoTheHostClock) {
    struct Case {
        uint32_t serverMillis;
        double receivedAt;
        double expected;
    };
    const double wrap = 4294967.296;
    const Case cases[] = {
        {1000500, 1000.6, 1000.5},               // same clock, read 0.1 s later
        {1000500, 1000.499, 1000.499},           // a coarse server clock a hair ahead: never after the reading
        {5, wrap + 0.01, wrap + 0.005},          // past the 32-bit wrap of the server's milliseconds
        {1000500, 5000.0, 5000.0},               // another clock: the moment of reading
        {1000500, 900.0, 900.0},                 // a stamp from the future: the moment of reading
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(X11InputMonitor::hostTime(c.serverMillis, c.receivedAt), c.expected, 1e-6)
            << c.serverMillis << " read at " << c.receivedAt;
    }
}

TEST(InputMonitorTest, SmoothScrollValuatorsGivePointsUpAndLeft) {
    // A touchpad: valuators 0 and 1 move the pointer, 2 scrolls vertically and 3 horizontally.
    const std::map<uint16_t, X11InputMonitor::ScrollAxis> axes = {{2, {true, 15}}, {3, {false, 15}}};
    const uint32_t all[] = {0b1111};
    auto delta = X11InputMonitor::scrollDelta(all, 1, {4, -3, 15, -7.5}, axes);
    EXPECT_DOUBLE_EQ(delta.y, -10); // one step down
    EXPECT_DOUBLE_EQ(delta.x, 5);   // half a step to the left

    // Only the valuators in the mask carry values, in mask order.
    const uint32_t verticalOnly[] = {0b0101};
    delta = X11InputMonitor::scrollDelta(verticalOnly, 1, {4, -30}, axes);
    EXPECT_DOUBLE_EQ(delta.y, 20);
    EXPECT_DOUBLE_EQ(delta.x, 0);

    // Pointer motion alone is no scroll; neither is an axis without an increment.
    const uint32_t motion[] = {0b0011};
    delta = X11InputMonitor::scrollDelta(motion, 1, {4, -3}, axes);
    EXPECT_EQ(delta.x, 0);
    EXPECT_EQ(delta.y, 0);
    const std::map<uint16_t, X11InputMonitor::ScrollAxis> broken = {{2, {true, 0}}};
    EXPECT_EQ(X11InputMonitor::scrollDelta(verticalOnly, 1, {4, -30}, broken).y, 0);

    // Valuators past the first mask word.
    const uint32_t high[] = {0, 1u << 1};
    const std::map<uint16_t, X11InputMonitor::ScrollAxis> far = {{33, {true, 1}}};
    EXPECT_DOUBLE_EQ(X11InputMonitor::scrollDelta(high, 2, {2}, far).y, -20);
}

TEST(InputMonitorTest, XModifierStateMapsToFlags) {
    EXPECT_EQ(X11InputMonitor::modifiersFromX(0), 0u);
    EXPECT_EQ(X11InputMonitor::modifiersFromX(1 | 4 | 8), modifierShift | modifierControl | modifierAlt);
    EXPECT_EQ(X11InputMonitor::modifiersFromX(2 | 16), modifierCapsLock); // Num Lock (Mod2) is no modifier
}

} // namespace zelvo
