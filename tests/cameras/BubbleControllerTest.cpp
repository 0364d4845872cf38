#include "cameras/BubbleController.h"
#include "cameras/CameraManager.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/Prefs.h"

#include "CameraTestFixture.h"

#include <QAbstractAnimation>
#include <QMenu>
#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// Runs the toolkit's animations on the test's clock: a glide ends once the test moves the clock past it, however
// slow the machine is.
class SteppedAnimations : public QAnimationDriver {
public:
    qint64 elapsed() const override { return now_; }
    void step(std::chrono::milliseconds by) {
        QCoreApplication::processEvents(); // an animation just started joins the timer from the event loop
        now_ += by.count();
        advance();
    }

protected:
    void start() override {
        now_ = 0;
        QAnimationDriver::start();
    }

private:
    qint64 now_ = 0;
};

class BubbleControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTestDefaults(); }

    void SetUp() override {
        Prefs& prefs = Prefs::shared();
        prefs.bubbleSize = BubbleSize::m;
        prefs.bubbleShape = BubbleShape::circle;
        prefs.cornerFraction = 0.2;
        prefs.ringStyle = RingStyle::chameleon;
        prefs.presenterName = QString();
        prefs.showName = false;
        prefs.mirror = true;
        bubble.exitCameraOnly();
        bubble.setCoveredByPresenter(false);
        bubble.hide();
        screen = *Screens::main();
        animations.install();
    }
    void TearDown() override {
        bubble.exitCameraOnly();
        bubble.hide();
        animations.uninstall();
    }

    // Shows the bubble with its centre at a point of the screen.
    void showAt(double midX, double midY) {
        bubble.show();
        const Rect frame = bubble.panel().frame();
        bubble.panel().setFrame(Rect(midX - frame.width() / 2, midY - frame.height() / 2, frame.width(),
                                     frame.height()));
    }

    // Lets a glide to the new frame run to its end.
    void settle() {
        for (int step = 0; step < 20 && bubble.isResizing(); ++step) {
            animations.step(50ms);
        }
        ASSERT_FALSE(bubble.isResizing());
    }

    BubbleController& bubble = BubbleController::shared();
    Screen screen;
    SteppedAnimations animations;
};

std::vector<QString> titles(const QMenu& menu) {
    std::vector<QString> result;
    for (QAction* action : menu.actions()) {
        result.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return result;
}

QAction* item(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(BubbleControllerTest, PanelSizeFollowsShapeAndSizeAroundItsCentre) {
    showAt(screen.frame.midX(), screen.frame.midY());
    EXPECT_EQ(bubble.panel().frame().size, (Size{264, 264}));
    struct Case {
        BubbleSize size;
        BubbleShape shape;
        Size panel;
    };
    const Case cases[] = {
        {BubbleSize::l, BubbleShape::rounded, {470, 364}},
        {BubbleSize::s, BubbleShape::vertical, {161, 239}},
        {BubbleSize::s, BubbleShape::circle, {194, 194}},
    };
    for (const Case& c : cases) {
        Prefs::shared().bubbleSize = c.size;
        Prefs::shared().bubbleShape = c.shape;
        bubble.applyPrefs();
        // On screen the bubble glides to its new size.
        EXPECT_TRUE(bubble.isResizing());
        settle();
        const Rect frame = bubble.panel().frame();
        EXPECT_EQ(frame.size, c.panel);
        EXPECT_NEAR(frame.midX(), screen.frame.midX(), 1.0);
        EXPECT_NEAR(frame.midY(), screen.frame.midY(), 1.0);
    }
}

TEST_F(BubbleControllerTest, DoubleClickCyclesTheSizeAndStaysInsideTheScreen) {
    Prefs::shared().bubbleSize = BubbleSize::s;
    showAt(screen.visibleFrame.minX() + 100, screen.visibleFrame.minY() + 100);
    const auto doubleClick = [&] {
        BubbleView& view = bubble.view();
        const QPointF at(view.width() / 2.0, view.height() / 2.0);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    doubleClick();
    EXPECT_EQ(Prefs::shared().bubbleSize, BubbleSize::m);
    doubleClick();
    EXPECT_EQ(Prefs::shared().bubbleSize, BubbleSize::l);
    settle();
    // 364 wide around a centre 100 points in: pushed back to the visible frame's corner.
    EXPECT_EQ(bubble.panel().frame().origin, (Point{screen.visibleFrame.minX(), screen.visibleFrame.minY()}));
    doubleClick();
    EXPECT_EQ(Prefs::shared().bubbleSize, BubbleSize::s);
}

TEST_F(BubbleControllerTest, StoredPositionIsUsedOnlyOnAScreen) {
    UserDefaults& defaults = UserDefaults::standard();
    const Point fallback{screen.visibleFrame.minX() + 40, screen.visibleFrame.minY() + 40};
    struct Case {
        QVariant x;
        QVariant y;
        Point origin;
    };
    const Case cases[] = {
        {QVariant(120.0), QVariant(qint64{80}), Point{120, 80}},
        {QVariant(screen.frame.maxX() + 500.0), QVariant(80.0), fallback},
        {QVariant(QStringLiteral("120")), QVariant(80.0), fallback},
        {QVariant(), QVariant(80.0), fallback},
    };
    for (const Case& c : cases) {
        bubble.hide();
        defaults.set(QStringLiteral("bubbleX"), c.x);
        defaults.set(QStringLiteral("bubbleY"), c.y);
        bubble.show();
        EXPECT_EQ(bubble.panel().frame().origin, c.origin) << c.x.toString().toStdString();
    }
    // A place at the screen's edge brings the whole bubble onto the screen.
    bubble.hide();
    defaults.set(QStringLiteral("bubbleX"), screen.frame.maxX() - 10.0);
    defaults.set(QStringLiteral("bubbleY"), 80.0);
    bubble.show();
    const Rect shown = bubble.panel().frame();
    EXPECT_LE(shown.maxX(), screen.visibleFrame.maxX());
    EXPECT_GE(shown.minX(), screen.visibleFrame.minX());
    EXPECT_EQ(shown.minY(), 80.0);
    // Every move is remembered.
    bubble.panel().setFrame(Rect(150, 90, 264, 264));
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("bubbleX")), 150.0);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("bubbleY")), 90.0);
}

TEST_F(BubbleControllerTest, CaptureInfoDescribesTheVisibleBubble) {
    EXPECT_FALSE(bubble.captureInfo().has_value());
    showAt(300, 300);
    const Rect frame = bubble.panel().frame();
    auto info = bubble.captureInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rect, frame.insetBy(15, 15));
    EXPECT_TRUE(info->circle);
    EXPECT_EQ(info->window, frame);
    EXPECT_EQ(info->key, 0);
    EXPECT_FALSE(info->label.has_value());

    Prefs::shared().bubbleShape = BubbleShape::rounded;
    Prefs::shared().cornerFraction = 0.35;
    Prefs::shared().presenterName = QStringLiteral("Ana");
    Prefs::shared().showName = true;
    bubble.applyPrefs();
    settle();
    info = bubble.captureInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->circle);
    EXPECT_DOUBLE_EQ(info->corner, 0.35);
    ASSERT_TRUE(info->label.has_value());
    // The tag's lower edge is 2 points above the window's lower edge (y up), centred.
    EXPECT_NEAR(info->label->minY(), bubble.panel().frame().minY() + 2, 1e-6);
    EXPECT_NEAR(info->label->midX(), bubble.panel().frame().midX(), 1e-6);

    bubble.setCoveredByPresenter(true);
    EXPECT_FALSE(bubble.captureInfo().has_value());
    EXPECT_TRUE(bubble.captureInfoIgnoringCover().has_value());
    bubble.setCoveredByPresenter(false);
    bubble.hide();
    EXPECT_FALSE(bubble.captureInfoIgnoringCover().has_value());
}

TEST_F(BubbleControllerTest, CameraOnlyFrameIgnoresSizeChangesAndMovesAndRestores) {
    showAt(300, 300);
    const Rect before = bubble.panel().frame();
    bubble.enterCameraOnly(screen);
    settle();
    const Rect vf = screen.visibleFrame;
    EXPECT_EQ(bubble.panel().frame(), Rect(vf.midX() - 480, vf.midY() - 270 + 30, 960, 540));
    EXPECT_TRUE(bubble.view().cameraOnly());
    EXPECT_FALSE(bubble.captureInfo().has_value());

    Prefs::shared().bubbleSize = BubbleSize::l;
    bubble.applyPrefs();
    BubbleView& view = bubble.view();
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &twice);
    EXPECT_EQ(Prefs::shared().bubbleSize, BubbleSize::l);
    EXPECT_EQ(bubble.panel().frame().size, (Size{960, 540}));
    const double savedX = UserDefaults::standard().doubleValue(QStringLiteral("bubbleX"));
    bubble.panel().setFrame(Rect(5, 5, 960, 540));
    EXPECT_EQ(UserDefaults::standard().doubleValue(QStringLiteral("bubbleX")), savedX);

    bubble.exitCameraOnly();
    EXPECT_EQ(bubble.panel().frame(), before);
    EXPECT_FALSE(bubble.view().cameraOnly());
}

TEST_F(BubbleControllerTest, KeepMovesOnlyABubbleOffTheScreen) {
    showAt(300, 300);
    Screen other = screen;
    other.frame = Rect(screen.frame.maxX(), 0, 1000, 800);
    other.visibleFrame = Rect(screen.frame.maxX(), 30, 1000, 770);
    bubble.keep(screen);
    EXPECT_NEAR(bubble.panel().frame().midX(), 300, 0.5);
    // Overlapping by one point is enough to stay.
    const Rect frame = bubble.panel().frame();
    bubble.panel().setFrame(Rect(other.frame.minX() - frame.width() + 1, 100, frame.width(), frame.height()));
    bubble.keep(other);
    EXPECT_EQ(bubble.panel().frame().origin.x, other.frame.minX() - frame.width() + 1);
    bubble.panel().setFrame(Rect(100, 100, frame.width(), frame.height()));
    bubble.keep(other);
    EXPECT_EQ(bubble.panel().frame().origin, (Point{other.visibleFrame.minX() + 40, 70}));
}

TEST_F(BubbleControllerTest, MenuIsBuiltFromTheCurrentSettings) {
    Prefs& prefs = Prefs::shared();
    prefs.presenterName = QStringLiteral("   ");
    prefs.showName = true;
    std::unique_ptr<QMenu> menu(bubble.makeMenu());
    const QString unnamed = QStringLiteral("Mostrar mi nombre (escríbelo en el panel de grabación)");
    EXPECT_EQ(titles(*menu), (std::vector<QString>{"Tamaño S", "Tamaño M", "Tamaño L", "—", "Círculo", "Horizontal",
                                                   "Vertical", "—", unnamed, "—", "Borde", "Colores del camaleón", "—",
                                                   "Grosor del borde", "Sombra suave", "Espejo"}));
    EXPECT_TRUE(item(*menu, "Tamaño M")->isChecked());
    EXPECT_FALSE(item(*menu, "Tamaño S")->isChecked());
    EXPECT_FALSE(item(*menu, unnamed)->isEnabled());
    EXPECT_FALSE(item(*menu, unnamed)->isChecked());
    EXPECT_TRUE(item(*menu, "Espejo")->isChecked());

    // Corners for the other shapes: within 0.02 of a choice.
    prefs.bubbleShape = BubbleShape::vertical;
    for (const auto& [fraction, checked] : {std::pair<double, const char*>{0.13, "Suaves"}, {0.15, nullptr}}) {
        prefs.cornerFraction = fraction;
        menu.reset(bubble.makeMenu());
        QAction* corners = item(*menu, "Esquinas");
        ASSERT_NE(corners, nullptr);
        EXPECT_EQ(corners->menu()->actions().size(), 5);
        for (QAction* choice : corners->menu()->actions()) {
            EXPECT_EQ(choice->isChecked(), checked != nullptr && choice->text() == checked) << fraction;
        }
    }

    // A palette switches the ring to the chameleon style.
    prefs.ringStyle = RingStyle::fine;
    menu.reset(bubble.makeMenu());
    item(*menu, "Colores del camaleón")->menu()->actions().at(2)->trigger();
    EXPECT_EQ(prefs.chameleonPalette, ChameleonPalette::ocean);
    EXPECT_EQ(prefs.ringStyle, RingStyle::chameleon);

    prefs.presenterName = QStringLiteral(" Ana ");
    prefs.showName = false;
    menu.reset(bubble.makeMenu());
    QAction* name = item(*menu, "Mostrar mi nombre");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isEnabled());
    name->trigger();
    EXPECT_TRUE(prefs.showName);
    item(*menu, "Espejo")->trigger();
    EXPECT_FALSE(prefs.mirror);
    EXPECT_FALSE(bubble.view().preview()->mirrored());
}

TEST_F(BubbleControllerTest, HoverStripShowsOverBubbleOrStripAndHidesAfterLeaving) {
    showAt(300, 300);
    BubbleView& view = bubble.view();
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &enter);
    ASSERT_NE(bubble.controls(), nullptr);
    EXPECT_TRUE(bubble.controls()->isVisible());
    // A circle of 220: buttons of round(29.7) = 30, centred on the bubble near its bottom.
    EXPECT_EQ(bubble.controlsModel().button, 30.0);
    const Rect strip = bubble.controls()->frame();
    const Rect panel = bubble.panel().frame();
    EXPECT_NEAR(strip.midX(), panel.midX(), 0.5);
    EXPECT_NEAR(strip.midY(), panel.minY() + 22 + 220 * 0.17, 0.5);
    EXPECT_EQ(bubble.controlsModel().accent, bubble.view().accentColor());

    // From the bubble onto the strip: it stays.
    QCoreApplication::sendEvent(&view, &leave);
    bubble.controlsModel().onHover(true);
    test::pump(900ms);
    EXPECT_TRUE(bubble.controls()->isVisible());
    // Leaving both hides it after a while.
    bubble.controlsModel().onHover(false);
    EXPECT_TRUE(bubble.controls()->isVisible());
    EXPECT_TRUE(test::waitUntil([&] { return !bubble.controls()->isVisible(); }, 5s));

    // The close button hides the bubble as the user's choice.
    QCoreApplication::sendEvent(&view, &enter);
    bubble.controlsModel().onClose();
    EXPECT_TRUE(bubble.userHidden);
    EXPECT_FALSE(bubble.wantsShown());
    EXPECT_FALSE(bubble.controls()->isVisible());
    // Without a live camera the toggle does not bring it back.
    CameraManager::shared().hasVideo = false;
    bubble.toggleUserVisibility();
    EXPECT_FALSE(bubble.wantsShown());
    CameraManager::shared().hasVideo = true;
    bubble.toggleUserVisibility();
    EXPECT_TRUE(bubble.wantsShown());
    EXPECT_FALSE(bubble.userHidden);
    CameraManager::shared().hasVideo = false;
}

TEST_F(BubbleControllerTest, ControlsArePreparedInvisiblyForTheCaptureAndParked) {
    showAt(300, 300);
    bubble.prepareControlsForCapture();
    ASSERT_NE(bubble.controls(), nullptr);
    EXPECT_TRUE(bubble.controls()->isVisible());
    EXPECT_EQ(bubble.controls()->windowOpacity(), 0.0);
    EXPECT_NE(bubble.windowID(), 0u);
    bubble.parkControls();
    EXPECT_FALSE(bubble.controls()->isVisible());
    EXPECT_EQ(bubble.controls()->windowOpacity(), 1.0);
}
