#include "platform/geometry/Screens.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// A client of its own that switches the output's mode, as a user changing the resolution would.
class ModeSwitcher {
public:
    ModeSwitcher() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~ModeSwitcher() { xcb_disconnect(connection_); }

    // Puts the first CRTC's output in a mode of the given size, made when the server lacks it.
    bool setMode(uint16_t width, uint16_t height) {
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            connection_, xcb_randr_get_screen_resources_current(connection_, root_), nullptr);
        if (resources == nullptr) {
            return false;
        }
        const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources)[0];
        const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
        const xcb_timestamp_t configTime = resources->config_timestamp;
        std::free(resources);

        const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_zelvo";
        xcb_randr_mode_info_t info{};
        info.width = width;
        info.height = height;
        info.dot_clock = static_cast<uint32_t>(width) * height * 60;
        info.htotal = width;
        info.vtotal = height;
        info.name_len = static_cast<uint16_t>(name.size());
        auto* made = xcb_randr_create_mode_reply(
            connection_, xcb_randr_create_mode(connection_, root_, info, name.size(), name.c_str()), nullptr);
        if (made == nullptr) {
            return false;
        }
        const xcb_randr_mode_t mode = made->mode;
        std::free(made);
        xcb_generic_error_t* error = xcb_request_check(connection_, xcb_randr_add_output_mode_checked(connection_, output, mode));
        std::free(error);

        auto* set = xcb_randr_set_crtc_config_reply(
            connection_,
            xcb_randr_set_crtc_config(connection_, crtc, XCB_CURRENT_TIME, configTime, 0, 0, mode,
                                      XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
            nullptr);
        const bool ok = set != nullptr && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
        std::free(set);
        return ok;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

} // namespace

TEST(ScreenWatcherIntegrationTest, AnnouncesANewResolution) {
    int changes = 0;
    QObject::connect(&ScreenWatcher::instance(), &ScreenWatcher::screensChanged, [&] { ++changes; });

    ModeSwitcher switcher;
    ASSERT_TRUE(switcher.setMode(1280, 720));
    ASSERT_TRUE(test::waitUntil([&] { return changes > 0; }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return Screens::main()->frame == Rect(0, 0, 1280, 720); }, 10s));

    changes = 0;
    ASSERT_TRUE(switcher.setMode(1920, 1080));
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return Screens::main()->frame == Rect(0, 0, 1920, 1080); }, 10s));
}
