#include "platform/geometry/Screens.h"

#include <gtest/gtest.h>

using namespace zelvo;

TEST(ScreensIntegrationTest, NamesTheX11ScreenByItsRandrOutput) {
    const auto main = Screens::main();
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->frame, Rect(0, 0, 1920, 1080));
    EXPECT_NE(main->displayID, 0u);

    const auto found = Screens::withDisplayID(main->displayID);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, main->name);
    EXPECT_FALSE(Screens::withDisplayID(main->displayID + 1000).has_value());
}
