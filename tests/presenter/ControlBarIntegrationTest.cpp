#include "ControlBarFixture.h"
#include "TestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/FloatingPanel.h"
#include "presenter/BarDevices.h"
#include "presenter/ControlBar.h"
#include "presenter/ControlBarView.h"
#include "settings/Prefs.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// On the X server: the bar maps as its own window at the bottom centre of the screen's usable area and
// unmaps on hide, and the next show reuses the same window.
TEST(ControlBarOnX11, ShowsAtTheBottomCentreAndHidesWithTheSameWindow) {
    test::TempDir dir;
    UserDefaults::setStandardFile(dir.path() / "defaults.json");
    test::FakeRecorder rec;
    RecorderLink::setShared(&rec);
    Prefs::shared().mode = RecordMode::screenCam;
    BarDevices::shared().cameraHasVideo = true;

    const Screen screen = Screens::main().value();
    ControlBar::show(screen);
    FloatingPanel* panel = ControlBar::shared().panel();
    ASSERT_TRUE(test::waitUntil([&] { return panel->windowHandle() != nullptr && panel->windowHandle()->isExposed(); }, 10s));
    const uint32_t window = panel->windowNumber();
    EXPECT_NE(window, 0u);
    const Rect frame = panel->frame();
    EXPECT_NEAR(frame.midX(), screen.visibleFrame.midX(), 1);
    EXPECT_NEAR(frame.minY(), screen.visibleFrame.minY() + 18, 1);
    EXPECT_TRUE(ControlBar::shared().view()->shownItems().contains("scene"));

    ControlBar::hide();
    ASSERT_TRUE(test::waitUntil([&] { return !panel->windowHandle()->isExposed(); }, 10s));
    ControlBar::show(screen);
    ASSERT_TRUE(test::waitUntil([&] { return panel->windowHandle()->isExposed(); }, 10s));
    EXPECT_EQ(panel->windowNumber(), window);
    ControlBar::hide();

    RecorderLink::setShared(nullptr);
    UserDefaults::setStandardFile(std::nullopt);
}

} // namespace
} // namespace zelvo
