#include "TestSupport.h"
#include "app/Permissions.h"
#include "platform/capture/ScreenAccess.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// The real checks on the private X server and sound server of the test environment.
TEST(PermissionsIntegrationTest, AnX11DisplayAndASoundServerWithAMicrophoneAreGranted) {
    const MaybeError refused = ScreenAccess::probe();
    EXPECT_FALSE(refused.has_value()) << (refused ? refused->logText() : std::string());

    Permissions::System system = Permissions::System::real();
    QStringList panes;
    system.openPane = [&panes](const QString& pane) { panes << pane; };
    Permissions perms(system);
    // A sound server too busy to answer before the provider's watch has heard it reads as no microphone
    // until a later refresh.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            perms.refresh();
            return perms.microphone.get() == PermissionState::granted;
        },
        20s));
    EXPECT_TRUE(test::waitUntil([&] { return perms.screen.get() != PermissionState::unknown; }, 20s));
    EXPECT_EQ(perms.screen.get(), PermissionState::granted);
    EXPECT_TRUE(perms.screenProblem->isEmpty());

    perms.request(DeviceKind::audio);
    EXPECT_TRUE(panes.isEmpty());
}

} // namespace
} // namespace zelvo
