#include "platform/input/HotKeys.h"

#include <gtest/gtest.h>

namespace zelvo {

TEST(HotKeysTest, KeysAreNamedByTheirUsLayoutPosition) {
    struct Case {
        char key;
        uint8_t keycode;
    };
    const Case cases[] = {{'g', 42}, {'G', 42}, {'p', 33}, {'a', 38}, {'z', 52}, {'m', 58}, {'k', 45},
                          {'1', 10}, {'4', 13}, {'0', 19}, {'-', 20}, {'=', 21}};
    for (const Case& c : cases) {
        EXPECT_EQ(HotKeys::keycodeFor(c.key), c.keycode) << c.key;
    }
    for (const char unknown : {'\0', ' ', '+', '[', '.', '\xf1'}) {
        EXPECT_EQ(HotKeys::keycodeFor(unknown), 0) << static_cast<int>(unknown);
    }
}

TEST(HotKeysTest, WithoutADisplayNothingIsRegistered) {
    HotKeys keys(":9999");
    EXPECT_EQ(keys.registerKey(1, 'g', [] {}), HotKeys::statusNoDisplay);
    EXPECT_FALSE(keys.isRegistered(1));
    EXPECT_EQ(keys.registerKey(2, '+', [] {}), HotKeys::statusUnknownKey);
    keys.unregisterKey(1);
}

} // namespace zelvo
