#include "platform/input/X11HotKeys.h"
#include "platform/input/X11InputMonitor.h"

#include "platform/core/HostClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zelvo {

namespace {

void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// Another program on the display: a second X connection that grabs Control + a key.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }

    // The X error code of the grab, 0 when it was granted.
    int grabControl(uint8_t keycode) {
        const auto cookie = xcb_grab_key_checked(connection_, 1, root_, XCB_MOD_MASK_CONTROL, keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        const int code = error != nullptr ? error->error_code : 0;
        std::free(error);
        return code;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

} // namespace

TEST(HotKeysIntegrationTest, ControlKeyRunsTheActionOnceOnTheMainThread) {
    X11HotKeys keys;
    int first = 0;
    int replaced = 0;
    ASSERT_EQ(keys.registerKey(1, 'g', [&] { ++first; }), HotKeys::statusOK);
    // Registering the id again replaces the action.
    ASSERT_EQ(keys.registerKey(1, 'g', [&] { ++replaced; }), HotKeys::statusOK);
    EXPECT_TRUE(keys.isRegistered(1));

    xdotool("key ctrl+g");
    ASSERT_TRUE(test::waitUntil([&] { return replaced == 1; }));
    // Without Control the key is not ours. The server sends events in order: once a later key of ours has
    // come, so would have this one.
    int later = 0;
    ASSERT_EQ(keys.registerKey(2, 'j', [&] { ++later; }), HotKeys::statusOK);
    xdotool("key g");
    xdotool("key ctrl+j");
    ASSERT_TRUE(test::waitUntil([&] { return later == 1; }));
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(first, 0);

    // Num Lock on: still ours.
    xdotool("key Num_Lock");
    xdotool("key ctrl+g");
    xdotool("key Num_Lock");
    ASSERT_TRUE(test::waitUntil([&] { return replaced == 2; }));
    test::pump(std::chrono::milliseconds(200));
    EXPECT_EQ(replaced, 2);
}

TEST(HotKeysIntegrationTest, HeldKeyRunsTheActionOnce) {
    X11HotKeys keys;
    int calls = 0;
    ASSERT_EQ(keys.registerKey(6, 'z', [&] { ++calls; }), HotKeys::statusOK);
    // Held for a second: the server repeats the key many times meanwhile.
    xdotool("keydown ctrl+z sleep 1.2 keyup ctrl+z");
    ASSERT_TRUE(test::waitUntil([&] { return calls >= 1; }));
    test::pump(std::chrono::milliseconds(300));
    EXPECT_EQ(calls, 1);
}

TEST(HotKeysIntegrationTest, KeyHeldByAnotherProgramIsNotAvailable) {
    OtherClient other;
    ASSERT_EQ(other.grabControl(X11HotKeys::keycodeFor('p')), 0);
    X11HotKeys keys;
    EXPECT_EQ(keys.registerKey(2, 'p', [] {}), HotKeys::statusNotAvailable);
    EXPECT_FALSE(keys.isRegistered(2));
    // The other keys are not affected.
    EXPECT_EQ(keys.registerKey(3, 'm', [] {}), HotKeys::statusOK);
    // The same key for a second id is refused too.
    EXPECT_EQ(keys.registerKey(4, 'M', [] {}), HotKeys::statusNotAvailable);
}

// Several keys taken and given back together: each key is ours whole or not at all, whatever its neighbours.
TEST(HotKeysIntegrationTest, KeysTakenTogetherAnswerEachAndGoBackTogether) {
    OtherClient other;
    ASSERT_EQ(other.grabControl(X11HotKeys::keycodeFor('m')), 0);
    X11HotKeys keys;
    int pauses = 0;
    const std::vector<int> statuses = keys.registerKeys({{2, 'p', [&] { ++pauses; }},
                                                         {3, 'm', [] {}},
                                                         {4, 'P', [] {}}, // the same key as id 2
                                                         {5, '?', [] {}},
                                                         {6, 'z', [] {}}});
    EXPECT_EQ(statuses, (std::vector<int>{HotKeys::statusOK, HotKeys::statusNotAvailable, HotKeys::statusNotAvailable,
                                          HotKeys::statusUnknownKey, HotKeys::statusOK}));
    EXPECT_TRUE(keys.isRegistered(2));
    EXPECT_FALSE(keys.isRegistered(3));
    EXPECT_TRUE(keys.isRegistered(6));
    xdotool("key ctrl+p");
    ASSERT_TRUE(test::waitUntil([&] { return pauses == 1; }));

    OtherClient third;
    EXPECT_EQ(third.grabControl(X11HotKeys::keycodeFor('z')), HotKeys::statusNotAvailable);
    keys.unregisterKeys({2, 3, 6});
    EXPECT_FALSE(keys.isRegistered(2));
    EXPECT_FALSE(keys.isRegistered(6));
    EXPECT_EQ(third.grabControl(X11HotKeys::keycodeFor('z')), 0);
    EXPECT_EQ(third.grabControl(X11HotKeys::keycodeFor('p')), 0);
}

TEST(HotKeysIntegrationTest, UnregisteredKeyIsFreeForOtherPrograms) {
    X11HotKeys keys;
    int calls = 0;
    ASSERT_EQ(keys.registerKey(8, '=', [&] { ++calls; }), HotKeys::statusOK);
    OtherClient other;
    EXPECT_EQ(other.grabControl(X11HotKeys::keycodeFor('=')), HotKeys::statusNotAvailable);
    keys.unregisterKey(8);
    EXPECT_FALSE(keys.isRegistered(8));
    EXPECT_EQ(other.grabControl(X11HotKeys::keycodeFor('=')), 0);
    // A later key of ours coming shows that this one, sent before, has been dealt with.
    int later = 0;
    ASSERT_EQ(keys.registerKey(9, 'j', [&] { ++later; }), HotKeys::statusOK);
    xdotool("key ctrl+equal");
    xdotool("key ctrl+j");
    ASSERT_TRUE(test::waitUntil([&] { return later == 1; }));
    EXPECT_EQ(calls, 0);
}

TEST(InputMonitorIntegrationTest, ClicksArriveWithHostClockTimes) {
    X11InputMonitor monitor;
    std::vector<InputEvent> events;
    const auto token =
        monitor.addMonitor(InputEventMasks::mouseButtons, [&](const InputEvent& event) { events.push_back(event); });
    ASSERT_TRUE(token);

    const double before = HostClock::now();
    xdotool("click 1");
    xdotool("click 3");
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 4; }));
    const double after = HostClock::now();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, InputEventType::leftMouseDown);
    EXPECT_EQ(events[1].type, InputEventType::leftMouseUp);
    EXPECT_EQ(events[2].type, InputEventType::rightMouseDown);
    EXPECT_EQ(events[3].type, InputEventType::rightMouseUp);
    for (const InputEvent& event : events) {
        // Server stamps are coarse (a few milliseconds) but on our clock.
        EXPECT_GE(event.timestamp, before - 0.02);
        EXPECT_LE(event.timestamp, after);
    }
    EXPECT_LE(events[0].timestamp, events[3].timestamp);

    monitor.removeMonitor(*token);
    xdotool("click 1");
    test::pump(std::chrono::milliseconds(300));
    EXPECT_EQ(events.size(), 4u);
}

TEST(InputMonitorIntegrationTest, PointerLocationIsInGlobalPointsWithYUp) {
    X11InputMonitor monitor;
    xdotool("mousemove 100 200");
    EXPECT_EQ(monitor.mouseLocation(), (Point{100, 1080 - 200}));
    xdotool("mousemove 1919 0");
    EXPECT_EQ(monitor.mouseLocation(), (Point{1919, 1080}));
}

TEST(InputMonitorIntegrationTest, TrackedPointerFollowsMovesWhileSomeoneListens) {
    X11InputMonitor monitor;
    xdotool("mousemove 300 400");
    EXPECT_EQ(monitor.trackedMouseLocation(), (Point{300, 1080 - 400})); // nobody listens: the server is asked

    const auto token = monitor.addMonitor(maskOf(InputEventType::leftMouseDown), [](const InputEvent&) {});
    ASSERT_TRUE(token);
    // Relative moves go through the input devices, as a mouse does; an absolute one warps the pointer,
    // which no device event tells.
    const struct {
        const char* move;
        Point expected; // global points, y up
    } moves[] = {
        {"mousemove_relative -- 200 200", {500, 1080 - 600}},
        {"mousemove_relative -- 5000 -5000", {1919, 1080}},
        {"mousemove 960 540", {960, 540}},
        {"mousemove_relative -- -960 539", {0, 1}},
    };
    for (const auto& [move, expected] : moves) {
        xdotool(move);
        EXPECT_TRUE(test::waitUntil([&] { return monitor.trackedMouseLocation() == expected; })) << move;
    }
    monitor.removeMonitor(*token);

    // Without listeners no move reaches the monitor: the position is asked for again, never stale.
    xdotool("mousemove 700 800");
    EXPECT_EQ(monitor.trackedMouseLocation(), (Point{700, 1080 - 800}));
}

TEST(InputMonitorIntegrationTest, ScrollCarriesTheAltModifier) {
    X11InputMonitor monitor;
    std::vector<InputEvent> events;
    const auto token = monitor.addMonitor(maskOf(InputEventType::scrollWheel),
                                          [&](const InputEvent& event) { events.push_back(event); });
    ASSERT_TRUE(token);

    xdotool("keydown alt click 4 keyup alt");
    xdotool("click 5");
    xdotool("keydown alt click 6 keyup alt");
    ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 3; }));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].deltaY, 1);
    EXPECT_EQ(events[0].deltaX, 0);
    EXPECT_FALSE(events[0].hasPreciseDeltas);
    EXPECT_TRUE(events[0].modifiers & modifierAlt);
    EXPECT_EQ(events[1].deltaY, -1);
    EXPECT_FALSE(events[1].modifiers & modifierAlt);
    EXPECT_EQ(events[2].deltaX, 1);
    EXPECT_TRUE(events[2].modifiers & modifierAlt);
    EXPECT_EQ(monitor.modifierFlags() & modifierAlt, 0u);
    monitor.removeMonitor(*token);
}

} // namespace zelvo
