#include "ControlBarFixture.h"
#include "TestSupport.h"
#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/FloatingPanel.h"
#include "presenter/BarDevices.h"
#include "presenter/ControlBar.h"
#include "presenter/ControlBarView.h"
#include "presenter/SceneMenu.h"
#include "presenter/ZoomControls.h"
#include "settings/Prefs.h"
#include "theme/BarButton.h"
#include "theme/DraggableHostingView.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

class ControlBarTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FakeRecorder rec;
    Prefs& prefs = start();
    BarDevices& devices = BarDevices::shared();
    QStringList deviceCalls;

    Prefs& start() {
        UserDefaults::setStandardFile(dir.path() / "defaults.json");
        RecorderLink::setShared(&rec);
        return Prefs::shared();
    }

    void SetUp() override {
        prefs.mode = RecordMode::screenCam;
        prefs.scriptText = QString();
        ClassKit::shared().items = std::vector<KitItem>{};
        devices.cameraHasVideo = true;
        devices.secondVisible = false;
        devices.secondUserHidden = false;
        devices.phoneVisible = false;
        devices.microphoneLevel = 0;
        devices.toggleCamera = [this] { deviceCalls << QStringLiteral("camera"); };
        devices.toggleSecondCamera = [this] { deviceCalls << QStringLiteral("second"); };
        devices.togglePhone = [this] { deviceCalls << QStringLiteral("phone"); };
    }

    ~ControlBarTest() override {
        ControlBar::hide();
        devices.toggleCamera = nullptr;
        devices.toggleSecondCamera = nullptr;
        devices.togglePhone = nullptr;
        ClassKit::shared().items = std::vector<KitItem>{};
        RecorderLink::setShared(nullptr);
        UserDefaults::setStandardFile(std::nullopt);
    }

    // The whiteboard button follows the resources of the machine the test runs on.
    static QStringList withBoard(QStringList items) {
        if (!DoduzezLauncher::shared().isAvailable()) {
            items.removeAll(QStringLiteral("whiteboard"));
        }
        return items;
    }
};

TEST_F(ControlBarTest, RowHoldsTheItemsOfTheModeAndDevices) {
    const QStringList head = {"time", "level", "pause", "marker", "separator"};
    const QStringList screenTools = {"draw", "zoom", "area", "spotlight", "zone"};
    const QStringList tail = {"separator", "restart", "discard", "whiteboard", "phone"};
    struct Case {
        const char* name;
        RecordMode mode;
        bool video;
        QStringList middle;
    };
    const std::vector<Case> cases = {
        {"screen and camera", RecordMode::screenCam, true, screenTools + QStringList{"scene", "camera"}},
        {"camera without video yet", RecordMode::screenCam, false, screenTools},
        {"screen only, camera connected", RecordMode::screen, true, screenTools},
        {"camera only: two separators side by side", RecordMode::cam, true, {}},
    };
    for (const Case& c : cases) {
        prefs.mode = c.mode;
        devices.cameraHasVideo = c.video;
        ControlBarView view;
        EXPECT_EQ(view.shownItems(), withBoard(head + c.middle + tail + QStringList{"end"})) << c.name;
    }
}

TEST_F(ControlBarTest, OptionalButtonsFollowTheirOwners) {
    ControlBarView view;
    devices.secondUserHidden = true;
    prefs.scriptText = QStringLiteral(" \n\t ");
    view.refresh();
    ASSERT_TRUE(view.shownItems().contains("secondCamera")) << "a second camera hidden by the user keeps its button";
    EXPECT_FALSE(view.button("secondCamera")->isOn());
    EXPECT_FALSE(view.shownItems().contains("script")) << "a blank script";
    EXPECT_FALSE(view.shownItems().contains("material"));

    // Changes reach the bar through the owners' announcements.
    devices.secondUserHidden = false;
    devices.secondVisible = true;
    prefs.scriptText = QStringLiteral("Hola, clase");
    ClassKit::shared().items = std::vector<KitItem>{*KitItem::web(QStringLiteral("https://example.org/guia"))};
    rec.zoomOn = true;
    rec.announce();
    ASSERT_TRUE(test::waitUntil([&] { return view.shownItems().contains("material"); }));
    EXPECT_TRUE(view.button("secondCamera")->isOn());
    EXPECT_EQ(view.shownItems(),
              withBoard({"time", "level", "pause", "marker", "separator", "draw", "capsule", "spotlight", "zone", "scene",
                         "camera", "secondCamera", "separator", "restart", "discard", "whiteboard", "phone", "script",
                         "material", "end"}));

    KitPanel::shared().show();
    ASSERT_TRUE(test::waitUntil([&] { return view.button("material")->isOn(); }));
    KitPanel::shared().hide();
}

TEST_F(ControlBarTest, RowCastsASoftShadowBelowIt) {
    ControlBarView view;
    view.resize(view.sizeHint().width(), ControlBarView::height);
    view.refresh();
    // Drawn as the translucent bar window draws it: no background of its own.
    QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    view.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    QWidget* end = view.endButton();
    const QRect row(end->parentWidget()->mapTo(&view, QPoint(0, 0)), end->parentWidget()->size());
    const int x = row.center().x();
    // Darkest just under the row, fading with distance; nothing at the window's edge.
    const int near = qAlpha(shot.pixel(x, row.bottom() + 4));
    const int far = qAlpha(shot.pixel(x, row.bottom() + 12));
    EXPECT_GT(near, 20);
    EXPECT_GT(near, far);
    EXPECT_EQ(qAlpha(shot.pixel(x, 0)), 0);
}

TEST_F(ControlBarTest, TimeAndPauseFollowTheRecorder) {
    ControlBarView view;
    struct Case {
        double elapsed;
        RecorderLink::State state;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0, RecorderLink::State::recording, "00:00"},
                                           {75.9, RecorderLink::State::recording, "01:15"},
                                           {3725, RecorderLink::State::paused, "1:02:05"}}) {
        rec.elapsed = c.elapsed;
        rec.state = c.state;
        view.refresh();
        EXPECT_EQ(view.timeText(), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(view.dotPaused());
    EXPECT_EQ(view.button("pause")->symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(view.button("pause")->help(), QStringLiteral("Reanudar (Ctrl+P)"));

    rec.state = RecorderLink::State::recording;
    view.refresh();
    EXPECT_FALSE(view.dotPaused());
    EXPECT_EQ(view.button("pause")->symbol(), QStringLiteral("pause.fill"));
    EXPECT_EQ(view.button("pause")->help(), QStringLiteral("Pausar (Ctrl+P)"));
}

TEST_F(ControlBarTest, ButtonsShowTheirShortcutLetters) {
    prefs.scriptText = QStringLiteral("Guion");
    ClassKit::shared().items = std::vector<KitItem>{*KitItem::web(QStringLiteral("https://example.org"))};
    ControlBarView view;
    const std::vector<std::pair<const char*, std::optional<QString>>> letters = {
        {"pause", "P"},   {"marker", "M"},  {"draw", "D"},          {"zoom", "Z"},        {"area", "A"},
        {"spotlight", "F"}, {"zone", "R"},  {"whiteboard", "B"},    {"material", "K"},    {"script", "T"},
        {"camera", std::nullopt},           {"secondCamera", std::nullopt},               {"restart", std::nullopt},
        {"discard", std::nullopt},          {"phone", std::nullopt},
    };
    for (const auto& [name, letter] : letters) {
        BarButton* button = view.button(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(BarButton::shortcutLetter(button->toolTip()), letter) << name;
    }
    EXPECT_EQ(view.endButton()->toolTip(), QStringLiteral("Terminar y guardar (Ctrl+G)"));
}

TEST_F(ControlBarTest, ButtonsCallTheirActions) {
    prefs.scriptText = QStringLiteral("Guion");
    ClassKit::shared().items = std::vector<KitItem>{*KitItem::web(QStringLiteral("https://example.org"))};
    devices.secondVisible = true;
    ControlBarView view;
    const std::vector<std::pair<const char*, const char*>> recorderActions = {
        {"pause", "togglePause"},   {"marker", "addMarker"},    {"draw", "toggleDrawing"}, {"zoom", "toggleZoom"},
        {"area", "zoomToArea"},     {"spotlight", "toggleSpotlight"}, {"zone", "toggleRegion"}, {"restart", "restart"},
        {"discard", "cancel"},      {"whiteboard", "toggleBoard"}, {"material", "toggleKit"},
    };
    for (const auto& [name, call] : recorderActions) {
        rec.calls.clear();
        view.button(QString::fromLatin1(name))->click();
        EXPECT_EQ(rec.calls, QStringList{QString::fromLatin1(call)}) << name;
    }
    rec.calls.clear();
    view.endButton()->click();
    EXPECT_EQ(rec.calls, QStringList{"stop"});

    view.button("camera")->click();
    view.button("secondCamera")->click();
    view.button("phone")->click();
    EXPECT_EQ(deviceCalls, (QStringList{"camera", "second", "phone"}));
    EXPECT_EQ(view.button("phone")->help(),
              QStringLiteral("Mostrar tu celular (llega como cámara: capturadora o cámara virtual)"));
}

TEST_F(ControlBarTest, ZoneButtonWithAltChoosesAnotherZoneAndItsMenuOffersBoth) {
    ControlBarView view;
    BarButton* zone = view.button("zone");
    auto press = [&](QEvent::Type type, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, QPointF(10, 10), zone->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
        QApplication::sendEvent(zone, &event);
    };
    press(QEvent::MouseButtonPress, Qt::AltModifier);
    press(QEvent::MouseButtonRelease, Qt::AltModifier);
    press(QEvent::MouseButtonPress, Qt::NoModifier);
    press(QEvent::MouseButtonRelease, Qt::NoModifier);
    EXPECT_EQ(rec.calls, (QStringList{"chooseRegion", "toggleRegion"}));

    for (const bool regionOn : {false, true}) {
        rec.regionOn = regionOn;
        view.refresh();
        EXPECT_EQ(zone->isOn(), regionOn);
        EXPECT_EQ(zone->symbol(), regionOn ? QStringLiteral("crop.rotate") : QStringLiteral("crop"));
        std::unique_ptr<QMenu> menu(view.makeZoneMenu());
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0]->text(), QStringLiteral("Elegir otra zona…"));
        EXPECT_EQ(items[1]->text(), regionOn ? QStringLiteral("Volver a toda la pantalla") : QStringLiteral("Usar la zona"));
        rec.calls.clear();
        items[0]->trigger();
        items[1]->trigger();
        EXPECT_EQ(rec.calls, (QStringList{"chooseRegion", "toggleRegion"}));
    }
}

TEST_F(ControlBarTest, ZoomGroupShowsTheCapsuleWhileZoomed) {
    const std::vector<std::pair<double, const char*>> labels = {
        {2.0, "2×"}, {1.5, "1,5×"}, {3.0, "3×"}, {2.0000001, "2,0×"}, {6.0, "6×"}, {2.7, "2,7×"}};
    for (const auto& [level, text] : labels) {
        EXPECT_EQ(ZoomControls::label(level), QString::fromUtf8(text)) << level;
    }

    rec.zoomOn = true;
    rec.zoomLevel = 2.5;
    rec.following = false;
    rec.spotlightOn = true;
    ControlBarView view;
    ZoomControls* zoom = view.zoomControls();
    EXPECT_EQ(zoom->levelText(), QStringLiteral("2,5×"));
    auto* follow = zoom->findChild<SmallBarButton*>("follow");
    EXPECT_EQ(follow->symbol(), QStringLiteral("pin.fill"));
    EXPECT_EQ(follow->toolTip(), QStringLiteral("Fijo · toca para que siga al mouse"));
    EXPECT_TRUE(view.button("spotlight")->isOn());
    EXPECT_EQ(view.button("spotlight")->symbol(), QStringLiteral("flashlight.on.fill"));
    EXPECT_EQ(view.button("spotlight")->help(), QStringLiteral("Quitar el foco (Ctrl+F)"));

    const std::vector<std::pair<const char*, const char*>> capsuleActions = {
        {"zoomOut", "zoomOutStep"}, {"zoomIn", "zoomIn"}, {"follow", "toggleZoomFollow"},
        {"otherArea", "zoomToArea"}, {"back", "resetZoom"}};
    for (const auto& [name, call] : capsuleActions) {
        rec.calls.clear();
        zoom->findChild<QAbstractButton*>(QString::fromLatin1(name))->click();
        EXPECT_EQ(rec.calls, QStringList{QString::fromLatin1(call)}) << name;
    }

    rec.following = true;
    rec.spotlightOn = false;
    view.refresh();
    EXPECT_EQ(follow->symbol(), QStringLiteral("cursorarrow.motionlines"));
    EXPECT_EQ(follow->toolTip(), QStringLiteral("Sigue al mouse · toca para dejarlo fijo aquí"));
    EXPECT_FALSE(view.button("spotlight")->isOn());
    EXPECT_EQ(view.button("spotlight")->help(), QStringLiteral("Foco: oscurece todo menos alrededor del mouse (Ctrl+F)"));

    // The capsule scales and fades out before the zoom and area buttons take its place again, and back in.
    QWidget* capsule = zoom->capsule();
    ASSERT_TRUE(test::waitUntil([&] { return capsule->graphicsEffect() == nullptr; }));
    rec.zoomOn = false;
    view.refresh();
    EXPECT_FALSE(zoom->capsuleWanted());
    EXPECT_FALSE(capsule->isHidden());
    EXPECT_NE(capsule->graphicsEffect(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return capsule->isHidden(); }));
    EXPECT_FALSE(view.button("zoom")->isHidden());
    rec.zoomOn = true;
    view.refresh();
    EXPECT_TRUE(view.button("zoom")->isHidden());
    EXPECT_FALSE(capsule->isHidden());
    ASSERT_TRUE(test::waitUntil([&] { return capsule->graphicsEffect() == nullptr; }));
    EXPECT_FALSE(capsule->isHidden());
}

TEST_F(ControlBarTest, SceneMenuTicksTheCurrentSceneAndAsksForTheChosenOne) {
    ControlBarView view;
    SceneMenu* scenes = view.sceneMenu();
    EXPECT_EQ(scenes->symbol(), QStringLiteral("macwindow"));
    EXPECT_FALSE(scenes->isLit());

    rec.scene = RecorderLink::Scene::side;
    view.refresh();
    EXPECT_TRUE(scenes->isLit());
    EXPECT_EQ(scenes->symbol(), QStringLiteral("rectangle.righthalf.inset.filled"));
    std::unique_ptr<QMenu> menu(scenes->makeMenu());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Pantalla y burbuja"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Solo yo"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Yo al lado de mis diapositivas  ✓"));
    EXPECT_EQ(items[3]->text(), QStringLiteral("Yo en columna"));
    EXPECT_EQ(items[3]->shortcut(), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_4));
    // Choosing the current scene again asks for it again: the recorder decides what that means.
    items[2]->trigger();
    items[0]->trigger();
    EXPECT_EQ(rec.calls, (QStringList{"setScene 3", "setScene 1"}));
}

TEST_F(ControlBarTest, BarSitsAtTheBottomCentreAndRefitsAboutItsCentre) {
    // The main screen, with a dock along its bottom.
    Screen screen = Screens::main().value();
    screen.visibleFrame = Rect(screen.frame.minX(), screen.frame.minY() + 70, screen.frame.width(), screen.frame.height() - 70);
    const double centre = screen.frame.midX();
    const double bottom = screen.frame.minY() + 88;
    prefs.mode = RecordMode::cam;
    devices.cameraHasVideo = false;
    ControlBar::show(screen);
    ASSERT_TRUE(ControlBar::isShown());
    FloatingPanel* panel = ControlBar::shared().panel();
    EXPECT_EQ(panel->level(), FloatingPanel::statusLevel);
    Rect frame = panel->frame();
    EXPECT_DOUBLE_EQ(frame.minY(), bottom);
    EXPECT_NEAR(frame.midX(), centre, 0.5);
    EXPECT_GE(frame.width(), 300);
    EXPECT_DOUBLE_EQ(frame.height(), 110);

    // The user drags the bar; the camera starts delivering in screen-and-camera mode: the bar widens
    // about the dragged centre and keeps its bottom.
    panel->setFrame(frame.offsetBy(-20, 100));
    const Rect dragged = panel->frame();
    prefs.mode = RecordMode::screenCam;
    devices.cameraHasVideo = true;
    ASSERT_TRUE(test::waitUntil([&] { return panel->frame().width() > dragged.width() + 50; }, 10s));
    EXPECT_NEAR(panel->frame().midX(), dragged.midX(), 1);
    EXPECT_DOUBLE_EQ(panel->frame().minY(), dragged.minY());

    // The next show puts it back at the bottom centre.
    ControlBar::show(screen);
    EXPECT_NEAR(panel->frame().midX(), centre, 0.5);
    EXPECT_DOUBLE_EQ(panel->frame().minY(), bottom);
    ControlBar::hide();
    EXPECT_FALSE(ControlBar::isShown());
}

TEST_F(ControlBarTest, LongNoticeWidensTheBarUntilItClears) {
    prefs.mode = RecordMode::cam;
    ControlBar::show(Screens::main().value());
    FloatingPanel* panel = ControlBar::shared().panel();
    const Rect normal = panel->frame();
    rec.flash = QString(50, u'M');
    rec.announce();
    ASSERT_TRUE(test::waitUntil([&] { return panel->frame().width() > normal.width() + 60; }, 10s));
    EXPECT_NEAR(panel->frame().midX(), normal.midX(), 1);
    EXPECT_DOUBLE_EQ(panel->frame().minY(), normal.minY());
    EXPECT_EQ(ControlBar::shared().view()->toastText(), rec.flash);
    rec.flash.reset();
    rec.announce();
    // The notice slides out before it goes: still on screen at the moment it is cleared.
    QWidget* toast = ControlBar::shared().view()->toast();
    bool leftOnScreen = false;
    ASSERT_TRUE(test::waitUntil([&] {
        leftOnScreen = toast->isVisible();
        return !ControlBar::shared().view()->toastText();
    }));
    EXPECT_TRUE(leftOnScreen);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(panel->frame().width() - normal.width()) <= 1; }, 10s));
    EXPECT_TRUE(toast->isHidden());
}

TEST_F(ControlBarTest, NarrowContentKeepsTheMinimumWidth) {
    const Screen screen = Screens::main().value();
    prefs.mode = RecordMode::cam;
    ControlBar::show(screen);
    ControlBarView* view = ControlBar::shared().view();
    // Everything optional gone: only the content's own width, which the window never goes below 300.
    EXPECT_DOUBLE_EQ(ControlBar::shared().panel()->frame().width(),
                     std::max(300.0, static_cast<double>(ControlBar::shared().host()->fittingSize().width())));
    EXPECT_GE(ControlBar::shared().panel()->frame().width(), 300);
    EXPECT_FALSE(view->shownItems().contains("draw"));
}

} // namespace
} // namespace zelvo
