#include "setup/SetupPanel.h"
#include "setup/SetupView.h"

#include "SetupFixture.h"
#include "TestSupport.h"

#include "cameras/CameraManager.h"
#include "cameras/PhoneManager.h"
#include "classkit/ClassKit.h"
#include "classkit/KitSetupSection.h"
#include "presenter/ScriptCard.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "settings/Prefs.h"
#include "setup/NameTagSetup.h"
#include "setup/PhoneSetup.h"
#include "setup/SegmentedPicker.h"
#include "theme/Dimmed.h"
#include "theme/ModePicker.h"
#include "theme/SetupCard.h"
#include "theme/SetupRow.h"
#include "theme/SetupToggle.h"
#include "theme/StyledButton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

const CaptureDevice kCamA{"cam-a", "Cámara A", DeviceKind::video};
const CaptureDevice kCamB{"cam-b", "Cámara B", DeviceKind::video};
const CaptureDevice kMic{"mic-1", "Micrófono USB", DeviceKind::audio};

// The view on the shared settings in the program's private folder, synthetic devices, and counters for
// the coordinator and the bubble. Each test starts from the default settings.
class SetupViewTest : public ::testing::Test {
protected:
    SetupViewTest() {
        provider->setCameras({kCamA, kCamB}, "cam-b");
        provider->setMicrophones({kMic});
        DeviceDiscovery::setProvider(provider);
        Prefs& prefs = Prefs::shared();
        prefs.mode = RecordMode::screenCam;
        prefs.cameraID = QString();
        prefs.micID = QString();
        prefs.secondCameraID = QStringLiteral("none");
        prefs.displayID = 0;
        prefs.presenterStyle = PresenterStyle::framed;
        UserDefaults::standard().remove("panel.mas");
    }
    ~SetupViewTest() override { DeviceDiscovery::setProvider(nullptr); }

    // First, so that the shared settings are made on the private folder.
    const bool privateSettings = (test::usePrivateSettings(), true);
    Prefs& prefs = Prefs::shared();
    std::shared_ptr<SyntheticDeviceProvider> provider = std::make_shared<SyntheticDeviceProvider>();
    test::InstalledFakes fakes;

    static QStringList texts(QComboBox* picker) {
        QStringList shown;
        for (int i = 0; i < picker->count(); ++i) {
            shown << picker->itemText(i);
        }
        return shown;
    }
};

TEST_F(SetupViewTest, ModeDecidesWhatIsShownAndWhatIsDimmed) {
    SetupView view;
    view.appear();
    struct Case {
        RecordMode mode;
        bool camera, nameTag, phone, startPresenter;
        bool displayDim, secondDim, bubbleDim, soundDim, zoomDim, presenterDim;
    };
    for (const Case& c : {Case{RecordMode::screenCam, true, true, true, true, false, false, false, false, false, false},
                          Case{RecordMode::screen, false, false, true, false, false, true, true, false, false, true},
                          Case{RecordMode::cam, true, true, false, false, true, true, true, true, true, true}}) {
        view.modePicker()->tile(c.mode)->click();
        ASSERT_EQ(prefs.mode.get(), c.mode);
        const auto mode = static_cast<int>(c.mode);
        EXPECT_EQ(!view.cameraRow()->isHidden(), c.camera) << mode;
        EXPECT_EQ(!view.nameTag()->isHidden(), c.nameTag) << mode;
        EXPECT_EQ(!view.phone()->isHidden(), c.phone) << mode;
        EXPECT_EQ(!view.startPresenterToggle()->isHidden(), c.startPresenter) << mode;
        EXPECT_EQ(isDimmed(view.displayRow()), c.displayDim) << mode;
        EXPECT_EQ(isDimmed(view.secondCameraRow()), c.secondDim) << mode;
        EXPECT_EQ(isDimmed(view.bubbleCard()), c.bubbleDim) << mode;
        EXPECT_EQ(isDimmed(view.systemAudioToggle()), c.soundDim) << mode;
        EXPECT_EQ(isDimmed(view.zoomCard()), c.zoomDim) << mode;
        EXPECT_EQ(isDimmed(view.presenterCard()), c.presenterDim) << mode;
        EXPECT_FALSE(isDimmed(view.qualityCard()));
    }
}

TEST_F(SetupViewTest, DevicePickersWriteTheirSettingsAndForwardOnlyChanges) {
    SetupView view;
    view.appear();
    EXPECT_EQ(texts(view.cameraPicker()), QStringList({"Cámara A", "Cámara B", "Sin cámara"}));
    EXPECT_EQ(texts(view.micPicker()), QStringList({"Micrófono USB", "Sin micrófono"}));
    const int before = fakes.link.previewChanges;

    emit view.cameraPicker()->activated(0);
    EXPECT_EQ(prefs.cameraID.get(), QStringLiteral("cam-a"));
    EXPECT_EQ(fakes.link.previewChanges, before + 1);
    emit view.cameraPicker()->activated(0);
    EXPECT_EQ(fakes.link.previewChanges, before + 1);

    // The second camera never offers the main one; a stored second camera equal to it shows no item.
    EXPECT_EQ(texts(view.secondCameraPicker()), QStringList({"Ninguna", "Cámara B"}));
    emit view.secondCameraPicker()->activated(1);
    EXPECT_EQ(prefs.secondCameraID.get(), QStringLiteral("cam-b"));
    EXPECT_EQ(fakes.link.previewChanges, before + 2);
    prefs.cameraID = QStringLiteral("cam-b");
    EXPECT_EQ(texts(view.secondCameraPicker()), QStringList({"Ninguna", "Cámara A"}));
    EXPECT_EQ(view.secondCameraPicker()->currentIndex(), -1);

    emit view.micPicker()->activated(1);
    EXPECT_EQ(prefs.micID.get(), QStringLiteral("none"));
    EXPECT_TRUE(view.levelLine()->isHidden());
    emit view.micPicker()->activated(0);
    EXPECT_FALSE(view.levelLine()->isHidden());

    view.modePicker()->tile(RecordMode::screen)->click();
    const int afterMode = fakes.link.previewChanges;
    view.modePicker()->tile(RecordMode::screen)->click();
    EXPECT_EQ(fakes.link.previewChanges, afterMode);
}

TEST(SetupRepairTest, GoneDevicesBecomeTheDefaultTheFirstOrNone) {
    const std::vector<CaptureDevice> listed{kCamA, kCamB};
    struct Case {
        const char* stored;
        std::vector<CaptureDevice> listed;
        std::optional<CaptureDevice> systemDefault;
        const char* expected;
    };
    const CaptureDevice elsewhere{"cam-x", "Otra", DeviceKind::video};
    for (const Case& c : {Case{"none", listed, kCamB, "none"}, Case{"cam-a", listed, kCamB, "cam-a"},
                          Case{"cam-z", listed, kCamB, "cam-b"}, Case{"", listed, kCamB, "cam-b"},
                          Case{"cam-z", listed, elsewhere, "cam-x"}, Case{"cam-z", listed, std::nullopt, "cam-a"},
                          Case{"cam-z", {}, std::nullopt, "none"}}) {
        EXPECT_EQ(SetupView::repairedDevice(c.stored, c.listed, c.systemDefault), QString(c.expected)) << c.stored;
    }

    Screen screen;
    screen.displayID = 42;
    EXPECT_EQ(SetupView::repairedDisplay(42, {screen}), 42);
    EXPECT_EQ(SetupView::repairedDisplay(7, {screen}), 0);
    EXPECT_EQ(SetupView::repairedDisplay(0, {}), 0);
}

TEST_F(SetupViewTest, AppearingRepairsStoredChoicesAndForwardsTheRepair) {
    SetupView view;
    prefs.cameraID = QStringLiteral("desconectada");
    prefs.micID = QStringLiteral("none");
    prefs.displayID = 99999;
    const int before = fakes.link.previewChanges;
    view.appear();
    EXPECT_EQ(prefs.cameraID.get(), QStringLiteral("cam-b"));
    EXPECT_EQ(prefs.micID.get(), QStringLiteral("none"));
    EXPECT_EQ(prefs.displayID.get(), 0);
    EXPECT_EQ(fakes.link.previewChanges, before + 1);
    EXPECT_EQ(view.cameraPicker()->currentText(), QStringLiteral("Cámara B"));
    EXPECT_EQ(view.displayPicker()->itemText(0), QStringLiteral("Pantalla principal"));
    EXPECT_EQ(view.displayPicker()->currentIndex(), 0);

    provider->setCameras({});
    view.appear();
    EXPECT_EQ(prefs.cameraID.get(), QStringLiteral("none"));
}

TEST_F(SetupViewTest, BubbleLookChangesReachTheBubble) {
    SetupView view;
    const int before = fakes.bubbleRefreshes;
    prefs.ringWeight = RingWeight::thick;
    prefs.mirror = !prefs.mirror.get();
    prefs.cornerFraction = prefs.cornerFraction.get() + 0.1;
    EXPECT_EQ(fakes.bubbleRefreshes, before + 3);
    prefs.ringWeight = RingWeight::thick;
    EXPECT_EQ(fakes.bubbleRefreshes, before + 3);
    EXPECT_EQ(fakes.link.previewChanges, 0);
}

TEST_F(SetupViewTest, NamesEachDeviceThatDidNotAnswer) {
    SetupView view;
    EXPECT_TRUE(view.unansweredNotice()->isHidden());
    CameraManager::shared().unansweredDevice = QStringLiteral("Cámara USB");
    PhoneManager::shared().unansweredDevice = QStringLiteral("Capturadora HDMI");
    EXPECT_FALSE(view.unansweredNotice()->isHidden());
    EXPECT_EQ(view.unansweredNotice()->text(),
              QStringLiteral("«Cámara USB» no responde. Revisa su conexión.\n"
                             "«Capturadora HDMI» no responde. Revisa su conexión."));
    CameraManager::shared().unansweredDevice = std::nullopt;
    PhoneManager::shared().unansweredDevice = std::nullopt;
    EXPECT_TRUE(view.unansweredNotice()->isHidden());
}

TEST_F(SetupViewTest, MaterialCardCountsTheItems) {
    SetupView view;
    ClassKit& kit = ClassKit::shared();
    kit.items = std::vector<KitItem>{};
    EXPECT_EQ(view.materialCard()->title(), QStringLiteral("Material de la clase"));
    kit.items = std::vector<KitItem>(3);
    EXPECT_EQ(view.materialCard()->title(), QStringLiteral("Material de la clase · 3"));
    kit.items = std::vector<KitItem>{};
    EXPECT_EQ(view.materialCard()->key(), QStringLiteral("material"));
    EXPECT_EQ(view.scriptCard()->key(), QStringLiteral("guion"));
    EXPECT_NE(view.materialCard()->body()->findChild<KitSetupSection*>(), nullptr);
    EXPECT_NE(view.scriptCard()->body()->findChild<ScriptSetupSection*>(), nullptr);
}

TEST_F(SetupViewTest, LargeCameraStyleKeepsTheChosenSide) {
    SetupView view;
    enum Kind { framed = 0, side = 1, full = 2 };
    struct Case {
        PresenterStyle stored;
        int chosen;
        PresenterStyle expected;
    };
    for (const Case& c : {Case{PresenterStyle::sideLeft, side, PresenterStyle::sideLeft},
                          Case{PresenterStyle::framed, side, PresenterStyle::sideRight},
                          Case{PresenterStyle::full, side, PresenterStyle::sideRight},
                          Case{PresenterStyle::sideLeft, framed, PresenterStyle::framed},
                          Case{PresenterStyle::sideRight, full, PresenterStyle::full}}) {
        prefs.presenterStyle = c.stored;
        view.styleKindPicker()->segment(c.chosen)->click();
        EXPECT_EQ(prefs.presenterStyle.get(), c.expected) << static_cast<int>(c.stored) << " " << c.chosen;
        EXPECT_EQ(!view.sideRows()->isHidden(), isSide(c.expected));
        EXPECT_EQ(view.styleKindPicker()->selectedIndex(), isSide(c.expected) ? side : c.chosen);
    }
    view.sidePicker()->segment(0)->click();
    EXPECT_EQ(prefs.presenterStyle.get(), PresenterStyle::sideLeft);
}

TEST_F(SetupViewTest, MoreOptionsIsRememberedAndShowsTheExtraCards) {
    auto view = std::make_unique<SetupView>();
    view->show();
    EXPECT_FALSE(view->moreOptions());
    EXPECT_TRUE(view->extraCards()->isHidden());
    EXPECT_EQ(view->optionsButton()->text(), QStringLiteral("Más opciones"));

    view->optionsButton()->click();
    EXPECT_EQ(UserDefaults::standard().object("panel.mas"), QVariant(true));
    EXPECT_EQ(view->optionsButton()->text(), QStringLiteral("Menos opciones"));
    EXPECT_FALSE(view->extraCards()->isHidden());

    auto again = std::make_unique<SetupView>();
    EXPECT_TRUE(again->moreOptions());
    EXPECT_FALSE(again->extraCards()->isHidden());

    view->optionsButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return view->extraCards()->isHidden(); }));
    EXPECT_EQ(UserDefaults::standard().object("panel.mas"), QVariant(false));
}

TEST_F(SetupViewTest, ReportedHeightHoldsEveryOpenCardToTheLastLine) {
    // The view sized as the panel sizes it: to every height it reports.
    SetupView view;
    QObject::connect(&view, &SetupView::heightChanged, &view, [&](double height) {
        view.resize(static_cast<int>(SetupPanel::width), static_cast<int>(std::ceil(height)));
    });
    view.resize(static_cast<int>(SetupPanel::width), static_cast<int>(std::ceil(view.contentHeight())));
    view.toggleMoreOptions();
    view.show();
    // Nothing to scroll, and the last line sits right above the bottom padding.
    const auto fitsExactly = [&] {
        QScrollArea* scroll = view.scrollArea();
        const int bottom = view.footer()->mapTo(scroll->viewport(), QPoint(0, view.footer()->height())).y();
        return scroll->verticalScrollBar()->maximum() == 0 &&
               std::abs(scroll->viewport()->height() - bottom - 18) <= 1;
    };
    const auto settledFit = [&] {
        test::pump(100ms);
        return test::waitUntil(fitsExactly);
    };
    EXPECT_TRUE(settledFit());
    // Wrapped hints and switch titles in the cards are the lines a short report cuts off.
    for (SetupCard* card : view.findChildren<SetupCard*>()) {
        card->toggle();
        EXPECT_TRUE(test::waitUntil([&] { return card->body()->isVisible(); }));
        EXPECT_TRUE(settledFit()) << card->key().toStdString();
        card->toggle();
        ASSERT_TRUE(test::waitUntil([&] { return card->body()->isHidden(); }));
        UserDefaults::standard().remove(SetupCard::defaultsKey(card->key()));
    }
}

TEST_F(SetupViewTest, StartButtonAndReturnStartTheRecordingCloseLeavesTheSetUp) {
    SetupView view;
    view.show();
    view.startButton()->click();
    EXPECT_EQ(fakes.link.starts, 1);
    ASSERT_TRUE(test::waitUntil([&] { return fakes.link.startsFinished == 1; }));

    view.activateWindow();
    view.setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view.startButton(), &press);
    ASSERT_TRUE(test::waitUntil([&] { return fakes.link.starts == 2 && fakes.link.startsFinished == 2; }));

    view.closeButton()->click();
    EXPECT_EQ(fakes.link.closeSetups, 1);
}

TEST_F(SetupViewTest, StartButtonGlowFadesOutBeyondItsEdges) {
    SetupView view;
    view.resize(static_cast<int>(SetupPanel::width), static_cast<int>(std::ceil(view.contentHeight())));
    view.show();
    test::pump(100ms);
    const QImage shot = view.grab().toImage();
    const QRect button(view.startButton()->mapTo(&view, QPoint(0, 0)), view.startButton()->size());
    // Green the glow adds over the panel's background, beside and below the button.
    const auto glow = [&](int x, int y) {
        const QColor seen = shot.pixelColor(x, y);
        return seen.green() - seen.red();
    };
    const int middle = button.center().y();
    const int background = glow(2, middle);
    EXPECT_GT(glow(button.left() - 4, middle), background + 4);
    EXPECT_GT(glow(button.right() + 4, middle), background + 4);
    // Below the button it fades row by row: no hard edge where a box around the button would cut it.
    for (int y = button.bottom() + 1; y < button.bottom() + 12; ++y) {
        EXPECT_LE(std::abs(glow(button.center().x(), y) - glow(button.center().x(), y + 1)), 12) << y;
    }
    EXPECT_GT(glow(button.center().x(), button.bottom() + 3), glow(button.center().x(), button.bottom() + 16));
}

TEST_F(SetupViewTest, PanelFitsItsContentKeepingTheTopEdge) {
    SetupPanel& panel = SetupPanel::shared();
    panel.hide();
    ASSERT_TRUE(privateSettings);
    panel.fit(300);
    if (panel.window() == nullptr) {
        EXPECT_FALSE(panel.isVisible());
    }

    panel.show();
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_TRUE(panel.isVisible());
    const auto top = [&] { return panel.window()->frame().origin.y + panel.window()->frame().size.height; };
    ASSERT_TRUE(test::waitUntil([&] { return panel.window()->frame().size.height > 100; }));
    const double topEdge = top();

    panel.fit(300);
    EXPECT_DOUBLE_EQ(panel.window()->frame().size.height, 300);
    EXPECT_DOUBLE_EQ(top(), topEdge);
    panel.fit(0);
    panel.fit(-4);
    EXPECT_DOUBLE_EQ(panel.window()->frame().size.height, 300);

    const auto screen = Screens::main();
    ASSERT_TRUE(screen.has_value());
    panel.fit(100000);
    EXPECT_DOUBLE_EQ(panel.window()->frame().size.height, screen->visibleFrame.size.height - 20);
    EXPECT_DOUBLE_EQ(top(), topEdge);

    panel.window()->resize(500, panel.window()->height());
    panel.fit(panel.window()->frame().size.height);
    EXPECT_DOUBLE_EQ(panel.window()->frame().size.width, SetupPanel::width);

    // Showing again a visible panel leaves it where it is.
    const Rect frame = panel.window()->frame();
    panel.show();
    EXPECT_EQ(panel.window()->frame().origin.x, frame.origin.x);
    EXPECT_EQ(panel.window()->frame().origin.y, frame.origin.y);

    panel.hide();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(SetupViewTest, ClosingThePanelWindowLeavesTheSetUp) {
    SetupPanel& panel = SetupPanel::shared();
    panel.show();
    ASSERT_NE(panel.window(), nullptr);
    panel.window()->close();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(fakes.link.closeSetups, 1);
    // The window and its content stay for the next showing.
    SetupView* content = panel.view();
    panel.show();
    EXPECT_EQ(panel.view(), content);
    panel.hide();
}

} // namespace
} // namespace zelvo
