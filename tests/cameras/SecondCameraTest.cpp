#include "cameras/BubbleView.h"
#include "cameras/SecondCamera.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "presenter/ScreenDrawing.h"
#include "settings/Prefs.h"

#include "CameraTestFixture.h"
#include "SlowOpeningFixture.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QMenu>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

const CaptureDevice deskCamera{"cam_mesa", "Cámara de la mesa", DeviceKind::video};
const CaptureDevice otherCamera{"cam_otra", "Otra cámara", DeviceKind::video};
const CaptureDevice missingCamera{"cam_ausente", "Cámara que no está", DeviceKind::video};

QCoro::Task<> configureAndMark(SecondCameraManager& manager, std::optional<CaptureDevice> camera, bool* done) {
    co_await manager.configure(std::move(camera));
    *done = true;
}

class SecondCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::useTestDefaults();
        devices = std::make_shared<SyntheticDeviceProvider>();
        devices->setCameras({deskCamera, otherCamera});
        DeviceDiscovery::setProvider(devices);
    }
    void TearDown() override {
        manager.stop();
        manager.waitForSession();
        DeviceDiscovery::setProvider(nullptr);
    }

    void configure(std::optional<CaptureDevice> camera) {
        bool done = false;
        auto task = configureAndMark(manager, std::move(camera), &done);
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 20s));
    }

    SecondCameraManager& manager = SecondCameraManager::shared();
    std::shared_ptr<SyntheticDeviceProvider> devices;
};

TEST_F(SecondCameraTest, SameCameraIsNotRebuiltAndNoneStopsTheSession) {
    const int start = manager.rebuilds();
    configure(deskCamera);
    EXPECT_EQ(manager.rebuilds(), start + 1);
    EXPECT_TRUE(manager.hasVideoInput());
    EXPECT_TRUE(manager.isRunning());
    ASSERT_TRUE(manager.camera().has_value());
    EXPECT_EQ(manager.camera()->uniqueID, deskCamera.uniqueID);
    EXPECT_TRUE(test::waitUntil([&] { return manager.preview()->frame() != nullptr; }, 20s))
        << "the synthetic camera's picture reaches the preview";

    configure(deskCamera);
    EXPECT_EQ(manager.rebuilds(), start + 1);
    EXPECT_TRUE(manager.isRunning());

    configure(otherCamera);
    EXPECT_EQ(manager.rebuilds(), start + 2);

    configure(std::nullopt);
    EXPECT_EQ(manager.rebuilds(), start + 3);
    EXPECT_FALSE(manager.hasVideoInput());
    EXPECT_FALSE(manager.isRunning());
    configure(std::nullopt);
    EXPECT_EQ(manager.rebuilds(), start + 3);

    // After stop the same camera is built again.
    configure(deskCamera);
    manager.stop();
    EXPECT_FALSE(manager.camera().has_value());
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.hasVideoInput());
    configure(deskCamera);
    EXPECT_EQ(manager.rebuilds(), start + 5);
    EXPECT_TRUE(manager.isRunning());
}

TEST_F(SecondCameraTest, ACameraThatCannotBeOpenedIsNotRetried) {
    const int start = manager.rebuilds();
    configure(missingCamera);
    EXPECT_FALSE(manager.hasVideoInput());
    EXPECT_FALSE(manager.isRunning());
    configure(missingCamera);
    EXPECT_EQ(manager.rebuilds(), start + 1);
}

// A camera whose opening outlasts the time limit is named while it does not answer and taken once it does.
TEST_F(SecondCameraTest, ACameraThatAnswersLateIsTakenOnceItAnswers) {
    test::SlowOpening slow;
    ASSERT_TRUE(slow.installed());
    configure(deskCamera);
    EXPECT_EQ(manager.unansweredDevice.get(), deskCamera.name);
    EXPECT_FALSE(manager.hasVideoInput());

    slow.release();
    EXPECT_TRUE(test::waitUntil([&] { return manager.hasVideoInput() && manager.isRunning(); }, 30s));
    EXPECT_TRUE(test::waitUntil([&] { return manager.preview()->frame() != nullptr; }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return !manager.unansweredDevice->has_value(); }));
}

class SecondBubbleTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::useTestDefaults();
        UserDefaults::standard().remove(QStringLiteral("bubble2X"));
        UserDefaults::standard().remove(QStringLiteral("bubble2Y"));
        prefs.secondBubbleSize = BubbleSize::m;
        prefs.secondBubbleShape = BubbleShape::rounded;
        prefs.secondMirror = false;
        bubble.hide();
        bubble.userHidden = false;
    }
    void TearDown() override { bubble.hide(); }

    static Screen mainScreen() { return *Screens::main(); }

    Prefs& prefs = Prefs::shared();
    SecondBubbleController& bubble = SecondBubbleController::shared();
};

TEST_F(SecondBubbleTest, ShowsInTheLowerRightWithItsOwnSize) {
    EXPECT_FALSE(bubble.captureInfo().has_value());
    bubble.show();
    EXPECT_TRUE(bubble.visible);
    EXPECT_TRUE(bubble.wantsShown());
    EXPECT_TRUE(bubble.panel().isVisible());
    EXPECT_EQ(bubble.panel().level(), FloatingPanel::floatingLevel);
    const Rect frame = bubble.panel().frame();
    EXPECT_EQ(frame.size, (Size{337, 264}));
    const Rect usable = mainScreen().visibleFrame;
    EXPECT_DOUBLE_EQ(frame.minX(), usable.maxX() - 337 - 40);
    EXPECT_DOUBLE_EQ(frame.minY(), usable.minY() + 40);
    EXPECT_EQ(bubble.view().shape(), BubbleShape::rounded);
    EXPECT_NE(bubble.windowID(), 0u);

    bubble.hide();
    EXPECT_FALSE(bubble.visible);
    EXPECT_FALSE(bubble.userHidden);
    EXPECT_FALSE(bubble.captureInfo().has_value());
}

TEST_F(SecondBubbleTest, CaptureInfoIsInsideTheFrameWithoutALabel) {
    prefs.showName = true;
    prefs.presenterName = QStringLiteral("Ana");
    prefs.cornerFraction = 0.3;
    for (const BubbleShape shape : allCases<BubbleShape>()) {
        prefs.secondBubbleShape = shape;
        bubble.show();
        const auto info = bubble.captureInfo();
        ASSERT_TRUE(info.has_value());
        const Rect frame = bubble.panel().frame();
        EXPECT_EQ(info->window, frame);
        EXPECT_EQ(info->rect, frame.insetBy(15, 15));
        EXPECT_EQ(info->circle, shape == BubbleShape::circle);
        EXPECT_DOUBLE_EQ(info->corner, 0.3);
        EXPECT_FALSE(info->label.has_value());
        EXPECT_EQ(info->key, 1);
    }
    prefs.showName = false;
    prefs.presenterName = QString();
    prefs.cornerFraction = 0.2;
}

TEST_F(SecondBubbleTest, DoubleClickCyclesTheSizeAboutTheCentre) {
    bubble.show();
    const Rect start = bubble.panel().frame();
    const BubbleSize expected[] = {BubbleSize::l, BubbleSize::s, BubbleSize::m};
    for (const BubbleSize size : expected) {
        bubble.view().onDoubleClick();
        EXPECT_EQ(prefs.secondBubbleSize.get(), size);
        const Rect frame = bubble.panel().frame();
        const Size shape = zelvo::size(BubbleShape::rounded, diameter(size));
        EXPECT_EQ(frame.size, (Size{shape.width + 44, shape.height + 44}));
        EXPECT_NEAR(frame.midX(), start.midX(), 1);
        EXPECT_NEAR(frame.midY(), start.midY(), 1);
    }
}

TEST_F(SecondBubbleTest, MenuFollowsTheSettingsAndHides) {
    prefs.secondBubbleSize = BubbleSize::l;
    prefs.secondBubbleShape = BubbleShape::vertical;
    prefs.secondMirror = true;
    bubble.show();
    std::unique_ptr<QMenu> menu(bubble.makeMenu());
    QStringList titles;
    QStringList checked;
    for (QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->isChecked()) {
            checked << action->text();
        }
    }
    EXPECT_EQ(titles, (QStringList{"Segunda cámara", "-", "Tamaño S", "Tamaño M", "Tamaño L", "-", "Círculo",
                                   "Horizontal", "Vertical", "-", "Espejo", "Ocultar"}));
    EXPECT_EQ(checked, (QStringList{"Tamaño L", "Vertical", "Espejo"}));
    EXPECT_FALSE(menu->actions().front()->isEnabled());

    menu->actions()[2]->trigger(); // Tamaño S
    EXPECT_EQ(prefs.secondBubbleSize.get(), BubbleSize::s);
    EXPECT_EQ(bubble.panel().frame().size.width, zelvo::size(BubbleShape::vertical, 150).width + 44);
    menu->actions()[10]->trigger(); // Espejo
    EXPECT_FALSE(prefs.secondMirror);

    menu->actions()[11]->trigger(); // Ocultar
    EXPECT_FALSE(bubble.visible);
    EXPECT_TRUE(bubble.userHidden);
    EXPECT_FALSE(bubble.panel().isVisible());
    bubble.toggleUserVisibility();
    EXPECT_TRUE(bubble.visible);
    EXPECT_FALSE(bubble.userHidden);
}

TEST_F(SecondBubbleTest, RemembersItsPlaceOnlyOnAPresentScreen) {
    const Rect screenFrame = mainScreen().frame;
    UserDefaults& defaults = UserDefaults::standard();
    struct Case {
        QVariant x;
        QVariant y;
        bool used;
    };
    const Case cases[] = {
        {QVariant(screenFrame.minX() + 100.0), QVariant(screenFrame.minY() + 120.0), true},
        {QVariant(static_cast<qlonglong>(screenFrame.minX() + 30)), QVariant(screenFrame.minY() + 50.0), true},
        {QVariant(screenFrame.maxX() + 500.0), QVariant(screenFrame.minY() + 50.0), false},
        {QVariant(QStringLiteral("100")), QVariant(120.0), false},
        {QVariant(), QVariant(120.0), false},
    };
    const Rect usable = mainScreen().visibleFrame;
    for (const Case& c : cases) {
        bubble.hide();
        defaults.set(QStringLiteral("bubble2X"), c.x);
        defaults.set(QStringLiteral("bubble2Y"), c.y);
        bubble.show();
        const Rect frame = bubble.panel().frame();
        if (c.used) {
            EXPECT_EQ(frame.origin, (Point{c.x.toDouble(), c.y.toDouble()}));
        } else {
            EXPECT_EQ(frame.origin, (Point{usable.maxX() - frame.width() - 40, usable.minY() + 40}));
        }
    }

    // Every move is saved.
    bubble.panel().setFrame(Rect(screenFrame.minX() + 60, screenFrame.minY() + 70, 337, 264));
    EXPECT_TRUE(test::waitUntil([&] { return defaults.object(QStringLiteral("bubble2X")).toDouble() == screenFrame.minX() + 60; }, 5s));
    EXPECT_EQ(defaults.object(QStringLiteral("bubble2Y")).toDouble(), screenFrame.minY() + 70);
}

TEST_F(SecondBubbleTest, KeepBringsItBackOntoTheRecordedScreen) {
    bubble.show();
    Screen other = mainScreen();
    other.frame = other.frame.offsetBy(other.frame.width(), 0);
    other.visibleFrame = other.visibleFrame.offsetBy(other.frame.width(), 0);
    bubble.keep(other);
    const Rect frame = bubble.panel().frame();
    EXPECT_EQ(frame.origin, (Point{other.visibleFrame.maxX() - frame.width() - 40, other.visibleFrame.minY() + 40}));
    bubble.keep(other);
    EXPECT_EQ(bubble.panel().frame(), frame) << "already on that screen";

    bubble.hide();
    bubble.keep(mainScreen());
    EXPECT_EQ(bubble.panel().frame(), frame) << "a hidden bubble stays put";
}

TEST_F(SecondBubbleTest, DrawingRaisesTheBubbles) {
    bubble.show();
    ASSERT_TRUE(static_cast<bool>(ScreenDrawing::shared().bubblesToFront));
    ScreenDrawing::shared().bubblesToFront();
    EXPECT_TRUE(bubble.panel().isVisible());
    EXPECT_TRUE(bubble.visible);
}

} // namespace
