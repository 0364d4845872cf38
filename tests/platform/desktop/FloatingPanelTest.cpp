#include "platform/desktop/FloatingPanel.h"

#include "platform/geometry/Screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace zelvo {

TEST(FloatingPanelTest, FloatsWithoutFocusByDefault) {
    FloatingPanel panel;
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.level(), FloatingPanel::floatingLevel);

    FloatingPanel ordinary(FloatingPanel::normalLevel);
    EXPECT_FALSE(ordinary.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(FloatingPanelTest, WindowNumberExistsBeforeShowingAndSurvivesFlagChanges) {
    FloatingPanel panel;
    const uint32_t number = panel.windowNumber();
    EXPECT_NE(number, 0u);
    EXPECT_FALSE(panel.isVisible());
    panel.orderFront();
    panel.setIgnoresMouseEvents(true);
    panel.setTakesFocus(true);
    panel.setLevel(FloatingPanel::statusLevel);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowNumber(), number);
    ASSERT_NE(panel.windowHandle(), nullptr);
    const Qt::WindowFlags live = panel.windowHandle()->flags();
    EXPECT_TRUE(live.testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(live.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(panel.testAttribute(Qt::WA_ShowWithoutActivating));

    panel.setIgnoresMouseEvents(false);
    EXPECT_FALSE(panel.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
}

TEST(FloatingPanelTest, FrameIsInGlobalPointsWithYUp) {
    FloatingPanel panel;
    const Rect frame(40, 60, 220, 110);
    panel.setFrame(frame);
    EXPECT_EQ(panel.frame(), frame);
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(panel.geometry(), QRect(40, primary.height() - 60 - 110, 220, 110));
}

} // namespace zelvo
