#include "cameras/PhoneWindowController.h"

#include "cameras/PhoneManager.h"
#include "cameras/PhoneView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "settings/Prefs.h"
#include "CameraTestFixture.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// A machine without a phone, and settings of the test program's own.
class PhoneWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::useTestDefaults();
        DeviceDiscovery::setProvider(std::make_shared<SyntheticDeviceProvider>());
        Prefs::shared().phoneSize = BubbleSize::m;
        UserDefaults::standard().remove(QStringLiteral("celularX"));
        UserDefaults::standard().remove(QStringLiteral("celularY"));
    }
    void TearDown() override {
        window().hide();
        DeviceDiscovery::setProvider(nullptr);
    }

    static PhoneWindowController& window() { return PhoneWindowController::shared(); }
    const Screen screen = *Screens::main();
};

} // namespace

TEST(PhoneWindowSize, FollowsTheScreenThePhoneSizeAndThePicture) {
    struct Case {
        BubbleSize size;
        double aspect;
        Size expected;
    };
    const Case cases[] = {
        {BubbleSize::s, PhoneManager::defaultAspect, {248, 500}},
        {BubbleSize::m, PhoneManager::defaultAspect, {331, 680}},
        {BubbleSize::l, PhoneManager::defaultAspect, {433, 900}},
        {BubbleSize::m, 2.0, {1198, 680}},  // landscape, clamped to 1.8
        {BubbleSize::m, 0.1, {226, 680}},   // clamped to 0.3
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhoneWindowController::sizeFor(1000, c.size, c.aspect), c.expected) << rawValue(c.size).toStdString();
    }
}

TEST_F(PhoneWindowControllerTest, ShowPlacesAndSizesTheWindowAndHideTakesItAway) {
    EXPECT_EQ(window().captureInfo(), std::nullopt);
    window().show();
    EXPECT_TRUE(window().visible);
    EXPECT_TRUE(window().wantsShown());
    FloatingPanel* panel = window().panel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->level(), FloatingPanel::floatingLevel);
    const Rect frame = panel->frame();
    const Rect& vf = screen.visibleFrame;
    EXPECT_EQ(frame.size, PhoneWindowController::sizeFor(vf.height(), BubbleSize::m, PhoneManager::defaultAspect));
    EXPECT_GE(frame.minX(), vf.minX());
    EXPECT_LE(frame.maxY(), vf.maxY());
    EXPECT_NE(window().windowID(), 0u);

    const auto info = window().captureInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rect, frame.insetBy(16, 16));
    EXPECT_EQ(info->window, frame);
    EXPECT_FALSE(info->circle);
    EXPECT_DOUBLE_EQ(info->corner, 0.16);
    EXPECT_EQ(info->label, std::nullopt);
    EXPECT_EQ(info->key, 2);

    window().toggle();
    EXPECT_FALSE(window().visible);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(window().captureInfo(), std::nullopt);
}

// With no place of the teacher's the window opens at its own place, clear of the camera bubble, and
// remembers nothing until the teacher moves it; from then on it keeps that place, also through a new size
// and into the next showing.
TEST_F(PhoneWindowControllerTest, FirstPlacementRemembersOnlyTheTeachersPlace) {
    const auto stored = [] {
        const QVariant x = UserDefaults::standard().object(QStringLiteral("celularX"));
        const QVariant y = UserDefaults::standard().object(QStringLiteral("celularY"));
        return x.isValid() && y.isValid() ? std::optional(Point{x.toDouble(), y.toDouble()}) : std::nullopt;
    };
    Prefs::shared().phoneSize = BubbleSize::s;
    FloatingPanel* panel = window().panel();
    window().show();
    test::pump(100ms);
    const Rect& vf = screen.visibleFrame;
    const Rect shown = panel->frame();
    EXPECT_EQ(shown.origin, (Point{vf.maxX() - shown.width() - 440, vf.midY() - shown.height() / 2}));
    EXPECT_EQ(stored(), std::nullopt);

    // A new size is the program's move too.
    window().view()->onDoubleClick();
    test::pump(100ms);
    EXPECT_NE(panel->frame().size, shown.size);
    EXPECT_EQ(stored(), std::nullopt);

    // The teacher drags it.
    const QPoint grab(panel->width() / 2, 40);
    QMouseEvent press(QEvent::MouseButtonPress, grab, panel->mapToGlobal(grab), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
    const QPoint to = panel->mapToGlobal(grab) + QPoint(40, -30);
    QMouseEvent drag(QEvent::MouseMove, panel->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, panel->mapFromGlobal(to), to, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(panel, &release);
    test::pump(100ms);
    const Rect dragged = panel->frame();
    ASSERT_NE(dragged.origin, shown.origin);
    EXPECT_EQ(stored(), dragged.origin);

    // Chosen by the teacher, the place follows the window's new sizes, and the next showing starts there.
    window().view()->onDoubleClick();
    test::pump(100ms);
    EXPECT_EQ(stored(), panel->frame().origin);
    const Point kept = panel->frame().origin;
    window().hide();
    window().show();
    test::pump(100ms);
    EXPECT_EQ(panel->frame().origin, kept);
}

TEST_F(PhoneWindowControllerTest, CaptureHooksLeaveAShownWindowAlone) {
    // Not shown by the user: on screen, transparent, only between prepare and park.
    window().prepareForCapture();
    FloatingPanel* panel = window().panel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowOpacity(), 0.0);
    EXPECT_TRUE(window().captureInfo().has_value());
    EXPECT_FALSE(window().visible);
    window().park();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->windowOpacity(), 1.0);
    EXPECT_EQ(window().captureInfo(), std::nullopt);

    window().show();
    const Rect shown = panel->frame();
    window().prepareForCapture();
    EXPECT_EQ(panel->windowOpacity(), 1.0);
    window().park();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->frame(), shown);

    // Kept on the recorded screen: a window on no part of it comes to its right side.
    Screen elsewhere;
    elsewhere.frame = Rect(shown.maxX() + 500, 0, 1000, 800);
    elsewhere.visibleFrame = Rect(shown.maxX() + 500, 0, 1000, 770);
    window().keep(screen);
    EXPECT_EQ(panel->frame(), shown);
    window().keep(elsewhere);
    EXPECT_EQ(panel->frame(), Rect(elsewhere.visibleFrame.maxX() - shown.width() - 30,
                                   elsewhere.visibleFrame.midY() - shown.height() / 2, shown.width(), shown.height()));
}

TEST_F(PhoneWindowControllerTest, StoredPlaceIsUsedOnlyOnAScreen) {
    struct Case {
        QVariant x;
        QVariant y;
        bool used;
    };
    const Rect& f = screen.frame;
    const Case cases[] = {
        {f.minX() + 20.0, f.minY() + 10.0, true},
        {f.maxX() + 5000.0, f.minY() + 10.0, false},
        {QStringLiteral("20"), f.minY() + 10.0, false},
        {QVariant(), f.minY() + 10.0, false},
    };
    for (const Case& c : cases) {
        UserDefaults::standard().set(QStringLiteral("celularX"), c.x);
        UserDefaults::standard().set(QStringLiteral("celularY"), c.y);
        window().prepareForCapture();
        const Rect frame = window().panel()->frame();
        window().park();
        if (c.used) {
            EXPECT_EQ(frame.origin, (Point{c.x.toDouble(), c.y.toDouble()}));
        } else {
            const Rect& vf = screen.visibleFrame;
            EXPECT_EQ(frame.origin, (Point{vf.maxX() - frame.width() - 440, vf.midY() - frame.height() / 2}))
                << c.x.toString().toStdString();
        }
    }
}

TEST_F(PhoneWindowControllerTest, DoubleClickAndMenuChangeTheSize) {
    window().show();
    PhoneView* view = window().view();
    const std::vector<BubbleSize> cycle = {BubbleSize::l, BubbleSize::s, BubbleSize::m};
    for (const BubbleSize expected : cycle) {
        const Rect before = window().panel()->frame();
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(40, 40), view->mapToGlobal(QPointF(40, 40)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &twice);
        EXPECT_EQ(Prefs::shared().phoneSize.get(), expected);
        const Rect after = window().panel()->frame();
        const Rect& vf = screen.visibleFrame;
        EXPECT_EQ(after.size, PhoneWindowController::sizeFor(vf.height(), expected, PhoneManager::defaultAspect));
        EXPECT_GE(after.minX(), vf.minX());
        EXPECT_GE(after.minY(), vf.minY());
        EXPECT_LE(after.maxY(), vf.maxY());
        if (after.maxX() < vf.maxX() && after.minX() > vf.minX() && after.minY() > vf.minY() &&
            after.maxY() < vf.maxY()) {
            EXPECT_NEAR(after.midX(), before.midX(), 0.5) << "it grows around its centre";
        }
    }

    std::unique_ptr<QMenu> menu(window().makeMenu());
    const auto items = menu->actions();
    ASSERT_EQ(items.size(), 7);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Celular sin conectar"));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("Tamaño S"));
    EXPECT_EQ(items[4]->text(), QStringLiteral("Tamaño L"));
    EXPECT_TRUE(items[3]->isChecked()) << "M is the current size";
    EXPECT_FALSE(items[2]->isChecked());
    EXPECT_TRUE(items[5]->isSeparator());
    EXPECT_EQ(items[6]->text(), QStringLiteral("Ocultar el celular"));

    items[2]->trigger();
    EXPECT_EQ(Prefs::shared().phoneSize.get(), BubbleSize::s);
    EXPECT_EQ(window().panel()->frame().height(), std::round(screen.visibleFrame.height() * 0.5));
    items[6]->trigger();
    EXPECT_FALSE(window().visible);
    EXPECT_FALSE(window().panel()->isVisible());
}
