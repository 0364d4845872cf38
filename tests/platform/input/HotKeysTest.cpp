#include "platform/input/HotKeys.h"
#include "platform/input/SyntheticHotKeys.h"
#include "platform/input/X11HotKeys.h"

#include "platform/core/MainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelvo {

TEST(HotKeysTest, ActionRunsOnTheMainThreadAfterThePress) {
    SyntheticHotKeys keys;
    int calls = 0;
    bool onMain = false;
    ASSERT_EQ(keys.registerKey(1, 'G', [&] {
        ++calls;
        onMain = MainQueue::isMainThread();
    }), HotKeys::statusOK);
    EXPECT_EQ(keys.grabbedKeys(), std::set<char>{'g'});

    std::thread reader([&] { keys.press('g'); });
    reader.join();
    EXPECT_EQ(calls, 0); // queued, not run inside the press
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onMain);

    keys.press('p'); // no key of ours
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 1);
}

TEST(HotKeysTest, RegisteringAnIdAgainReplacesKeyAndAction) {
    SyntheticHotKeys keys;
    int first = 0;
    int second = 0;
    ASSERT_EQ(keys.registerKey(2, 'p', [&] { ++first; }), HotKeys::statusOK);
    ASSERT_EQ(keys.registerKey(2, 'm', [&] { ++second; }), HotKeys::statusOK);
    EXPECT_EQ(keys.grabbedKeys(), std::set<char>{'m'}); // the earlier key was given back
    keys.press('p');
    keys.press('m');
    ASSERT_TRUE(test::waitUntil([&] { return second == 1; }));
    EXPECT_EQ(first, 0);
}

TEST(HotKeysTest, PressQueuedBeforeUnregisterDoesNothing) {
    SyntheticHotKeys keys;
    int calls = 0;
    ASSERT_EQ(keys.registerKey(3, 'd', [&] { ++calls; }), HotKeys::statusOK);
    keys.press('d');
    keys.unregisterKey(3);
    keys.unregisterKey(3); // twice is no error
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(keys.isRegistered(3));
    EXPECT_TRUE(keys.grabbedKeys().empty());
}

TEST(HotKeysTest, RefusedKeysLeaveNothingRegistered) {
    SyntheticHotKeys keys;
    keys.setTakenElsewhere('b', true);
    EXPECT_EQ(keys.registerKey(5, 'b', [] {}), HotKeys::statusNotAvailable);
    EXPECT_EQ(keys.registerKey(6, '+', [] {}), HotKeys::statusUnknownKey);
    EXPECT_EQ(keys.registerKey(7, '\xf1', [] {}), HotKeys::statusUnknownKey);
    ASSERT_EQ(keys.registerKey(8, 'z', [] {}), HotKeys::statusOK);
    EXPECT_EQ(keys.registerKey(9, 'Z', [] {}), HotKeys::statusNotAvailable); // ours already, under id 8
    for (uint32_t id : {5u, 6u, 7u, 9u}) {
        EXPECT_FALSE(keys.isRegistered(id)) << id;
    }
    EXPECT_EQ(keys.grabbedKeys(), std::set<char>{'z'});
    // A refused registration of an id drops the earlier one too.
    EXPECT_EQ(keys.registerKey(8, 'b', [] {}), HotKeys::statusNotAvailable);
    EXPECT_TRUE(keys.grabbedKeys().empty());
}

TEST(HotKeysTest, X11KeysAreNamedByTheirUsLayoutPosition) {
    struct Case {
        char key;
        uint8_t keycode;
    };
    const Case cases[] = {{'g', 42}, {'G', 42}, {'p', 33}, {'a', 38}, {'z', 52}, {'m', 58}, {'k', 45},
                          {'1', 10}, {'4', 13}, {'0', 19}, {'-', 20}, {'=', 21}};
    for (const Case& c : cases) {
        EXPECT_EQ(X11HotKeys::keycodeFor(c.key), c.keycode) << c.key;
    }
    for (const char unknown : {'\0', ' ', '+', '[', '.', '\xf1'}) {
        EXPECT_EQ(X11HotKeys::keycodeFor(unknown), 0) << static_cast<int>(unknown);
    }
}

TEST(HotKeysTest, WithoutADisplayNothingIsRegistered) {
    X11HotKeys keys(":9999");
    EXPECT_EQ(keys.registerKey(1, 'g', [] {}), HotKeys::statusNoDisplay);
    EXPECT_FALSE(keys.isRegistered(1));
    keys.unregisterKey(1);
}

} // namespace zelvo
