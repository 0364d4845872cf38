#include "PermissionsFixture.h"
#include "TestSupport.h"
#include "app/DesktopSettings.h"
#include "platform/capture/ScreenAccess.h"

#include <QHash>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::PermissionsFixture;

class PermissionsTest : public PermissionsFixture {};

TEST_F(PermissionsTest, StartsUnknownThenReadsDevicesAtOnceAndTheScreenLater) {
    setCameras(1);
    setMicrophones(0);
    Permissions perms(system());
    EXPECT_EQ(perms.screen.get(), PermissionState::unknown);
    EXPECT_EQ(perms.camera.get(), PermissionState::unknown);
    EXPECT_EQ(perms.microphone.get(), PermissionState::unknown);

    perms.refresh();
    EXPECT_EQ(perms.camera.get(), PermissionState::granted);
    EXPECT_EQ(perms.microphone.get(), PermissionState::denied);
    EXPECT_EQ(perms.screen.get(), PermissionState::unknown);
    EXPECT_TRUE(test::waitUntil([&] { return perms.screen.get() == PermissionState::granted; }, 10s));

    // Devices that come and go show at the next refresh.
    setCameras(0);
    setMicrophones(2);
    perms.refresh();
    EXPECT_EQ(perms.camera.get(), PermissionState::denied);
    EXPECT_EQ(perms.microphone.get(), PermissionState::granted);
}

TEST_F(PermissionsTest, ScreenStateFromContentAndThePlainCheck) {
    struct Case {
        bool contentListed;
        MaybeError preflight;
        PermissionState expected;
        bool explained;
    };
    const std::vector<Case> cases{
        {true, CaptureError::noX11Display(), PermissionState::granted, false},
        {false, std::nullopt, PermissionState::granted, false},
        {false, CaptureError::noX11Display(), PermissionState::denied, true},
        {false, CaptureError::missingExtension("DAMAGE"), PermissionState::denied, true},
    };
    for (const Case& c : cases) {
        setCapture(c.contentListed);
        *preflight_ = c.preflight;
        Permissions perms(system());
        perms.refresh();
        ASSERT_TRUE(test::waitUntil([&] { return perms.screen.get() != PermissionState::unknown; }, 10s));
        EXPECT_EQ(perms.screen.get(), c.expected);
        if (c.explained) {
            EXPECT_EQ(perms.screenProblem->toStdString(), c.preflight->localizedDescription());
        } else {
            EXPECT_TRUE(perms.screenProblem->isEmpty());
        }
    }
}

TEST_F(PermissionsTest, RefusedDevicesOpenTheirSettingsPane) {
    setCameras(0);
    setMicrophones(0);
    Permissions perms(system());
    perms.request(DeviceKind::video);
    perms.request(DeviceKind::audio);
    EXPECT_EQ(*panes_, (QStringList{"Privacy_Camera", "Privacy_Microphone"}));
    // No refresh follows: the view refreshes when the program becomes active again.
    test::pump(300ms);
    EXPECT_EQ(perms.camera.get(), PermissionState::unknown);
}

TEST_F(PermissionsTest, AskingForAnAvailableDeviceDoesNothingAtAll) {
    setCameras(1);
    setMicrophones(1);
    Permissions perms(system());
    int notifications = 0;
    QObject::connect(&perms, &ObservableObject::objectWillChange, &perms, [&] { ++notifications; });
    perms.request(DeviceKind::audio);
    perms.request(DeviceKind::video);
    test::pump(2000ms);
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(panes_->isEmpty());
}

TEST_F(PermissionsTest, RequestScreenOpensSettingsOnlyWhenRefusedAndAlwaysRefreshesLater) {
    for (const bool refused : {true, false}) {
        panes_->clear();
        *preflight_ = refused ? MaybeError(CaptureError::noX11Display()) : std::nullopt;
        setCameras(1);
        Permissions perms(system());
        perms.requestScreen();
        test::pump(300ms);
        EXPECT_EQ(perms.camera.get(), PermissionState::unknown) << "refreshed too early";
        EXPECT_TRUE(test::waitUntil([&] { return perms.camera.get() == PermissionState::granted; }, 10s));
        EXPECT_EQ(*panes_, refused ? QStringList{"Privacy_ScreenCapture"} : QStringList());
    }
}

TEST(ScreenAccessTest, NoX11DisplayIsRefusedWithAMessageThatSaysWhy) {
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const MaybeError refused = ScreenAccess::probe();
    if (!saved.isNull()) {
        qputenv("DISPLAY", saved);
    }
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code(), CaptureError::userDeclined);
    EXPECT_NE(refused->localizedDescription().find("Wayland"), std::string::npos);
}

TEST(DesktopSettingsTest, PicksTheRunningDesktopsSettingsAndItsPane) {
    struct Case {
        QString pane;
        QString desktop;
        QStringList installed;
        std::optional<DesktopSettings::Command> expected;
    };
    const QString gnome = QStringLiteral("/usr/bin/gnome-control-center");
    const QString kde = QStringLiteral("/usr/bin/systemsettings");
    const QString xfce = QStringLiteral("/usr/bin/xfce4-settings-manager");
    const std::vector<Case> cases{
        {DesktopSettings::cameraPane, "ubuntu:GNOME", {gnome, kde}, DesktopSettings::Command{gnome, {"camera"}}},
        {DesktopSettings::microphonePane, "GNOME", {gnome}, DesktopSettings::Command{gnome, {"microphone"}}},
        {DesktopSettings::screenCapturePane, "GNOME", {gnome}, DesktopSettings::Command{gnome, {}}},
        {DesktopSettings::cameraPane, "KDE", {gnome, kde}, DesktopSettings::Command{kde, {}}},
        {DesktopSettings::cameraPane, "XFCE", {gnome}, DesktopSettings::Command{gnome, {"camera"}}},
        {DesktopSettings::microphonePane, "", {xfce}, DesktopSettings::Command{xfce, {}}},
        {DesktopSettings::cameraPane, "GNOME", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto find = [&c](const QString& name) {
            for (const QString& path : c.installed) {
                if (path.endsWith(u'/' + name)) {
                    return path;
                }
            }
            return QString();
        };
        EXPECT_EQ(DesktopSettings::command(c.pane, c.desktop, find), c.expected)
            << c.pane.toStdString() << " on " << c.desktop.toStdString();
    }
}

} // namespace
} // namespace zelvo
