#include "theme/Dimmed.h"
#include "theme/ModePicker.h"
#include "theme/SetupCard.h"
#include "theme/SetupRow.h"
#include "theme/SetupToggle.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/Prefs.h"
#include "theme/Theme.h"

#include "TestSupport.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// Cards keep their flags in the standard user defaults: each test gets a store of its own.
class SetupCardTest : public ::testing::Test {
protected:
    test::TempDir dir;

    SetupCardTest() { UserDefaults::setStandardFile(dir.path() / "defaults.json"); }
    ~SetupCardTest() override { UserDefaults::setStandardFile(std::nullopt); }

    static std::unique_ptr<SetupCard> card(const QString& key, bool openByDefault) {
        auto made = std::make_unique<SetupCard>(QStringLiteral("Tarjeta"), QStringLiteral("film"), key,
                                                openByDefault, std::vector<QWidget*>{new QLabel("cuerpo")});
        made->resize(350, 200);
        made->show();
        return made;
    }
};

TEST_F(SetupCardTest, HeaderOpensTheCardAndStoresTheFlag) {
    auto first = card("video", false);
    EXPECT_FALSE(first->isOpen());
    EXPECT_FALSE(first->body()->isVisible());
    EXPECT_DOUBLE_EQ(first->chevronAngle(), -90.0);

    first->header()->click();
    EXPECT_TRUE(first->isOpen());
    EXPECT_EQ(UserDefaults::standard().object("panel.video"), QVariant(true));
    EXPECT_TRUE(first->body()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return first->chevronAngle() == 0.0; }));

    auto again = card("video", false);
    EXPECT_TRUE(again->isOpen());
    EXPECT_TRUE(again->body()->isVisible());

    again->header()->click();
    EXPECT_EQ(UserDefaults::standard().object("panel.video"), QVariant(false));
    ASSERT_TRUE(test::waitUntil([&] { return !again->body()->isVisible(); }));
    EXPECT_DOUBLE_EQ(again->chevronAngle(), -90.0);
    // The other card with the same key reads the flag when it is made, not afterwards.
    EXPECT_TRUE(first->isOpen());
}

TEST_F(SetupCardTest, StoredFlagDecidesOnlyWhenItIsABool) {
    struct Case {
        QVariant stored;
        bool openByDefault;
        bool expected;
    };
    const Case cases[] = {
        {QVariant(), false, false},
        {QVariant(), true, true},
        {QVariant(false), true, false},
        {QVariant(true), false, true},
        {QVariant(QStringLiteral("yes")), false, false},
        {QVariant(qint64(1)), false, false},
        {QVariant(1.0), true, true},
    };
    for (const Case& c : cases) {
        UserDefaults::standard().set("panel.prueba", c.stored);
        auto made = card("prueba", c.openByDefault);
        EXPECT_EQ(made->isOpen(), c.expected) << c.stored.toString().toStdString() << " " << c.openByDefault;
    }

    // A tap overwrites a value of another type with a Bool.
    UserDefaults::standard().set("panel.prueba", QStringLiteral("abierta"));
    auto made = card("prueba", true);
    made->header()->click();
    EXPECT_EQ(UserDefaults::standard().object("panel.prueba"), QVariant(false));
}

TEST_F(SetupCardTest, TitleChangesKeepTheKey) {
    auto made = card("material", false);
    made->setTitle(QStringLiteral("Material de la clase · 3"));
    EXPECT_EQ(made->title(), QStringLiteral("Material de la clase · 3"));
    made->toggle();
    EXPECT_EQ(UserDefaults::standard().object("panel.material"), QVariant(true));
}

class ModePickerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    UserDefaults store{dir.path() / "defaults.json"};
    Prefs prefs{store};
};

TEST_F(ModePickerTest, TileSetsTheModeAndOnlyItLooksSelected) {
    ModePicker picker(prefs);
    picker.resize(350, 60);
    picker.show();
    EXPECT_TRUE(picker.tile(RecordMode::screenCam)->isSelected());

    picker.tile(RecordMode::cam)->click();
    EXPECT_EQ(prefs.mode.get(), RecordMode::cam);
    EXPECT_EQ(store.string("mode"), QStringLiteral("cam"));
    for (RecordMode mode : allCases<RecordMode>()) {
        const ModeTile* tile = picker.tile(mode);
        const bool chosen = mode == RecordMode::cam;
        EXPECT_EQ(tile->isSelected(), chosen);
        EXPECT_EQ(tile->textColor(), chosen ? QColor(Qt::white) : Theme::muted());
        EXPECT_EQ(tile->fillColor(), chosen ? Theme::surface2() : Theme::surface());
        EXPECT_DOUBLE_EQ(tile->outlineWidth(), chosen ? 1.5 : 1.0);
    }

    // Changes from elsewhere move the selection; the current tile assigns its mode again.
    prefs.mode = RecordMode::screen;
    EXPECT_TRUE(picker.tile(RecordMode::screen)->isSelected());
    EXPECT_FALSE(picker.tile(RecordMode::cam)->isSelected());
    int assignments = 0;
    prefs.mode.observe(&picker, [&](const RecordMode&) { ++assignments; });
    picker.tile(RecordMode::screen)->click();
    EXPECT_EQ(assignments, 1);
    EXPECT_EQ(prefs.mode.get(), RecordMode::screen);
}

TEST_F(ModePickerTest, TilesShareTheWidthAndTitlesShrinkToThreeQuartersAtMost) {
    ModePicker picker(prefs);
    picker.resize(350, 60);
    picker.show();
    test::pump(10ms);
    const int width = picker.tile(RecordMode::screenCam)->width();
    EXPECT_NEAR(picker.tile(RecordMode::screen)->width(), width, 1);
    EXPECT_NEAR(picker.tile(RecordMode::cam)->width(), width, 1);
    EXPECT_EQ(picker.tile(RecordMode::cam)->height(), 60);
    EXPECT_DOUBLE_EQ(picker.tile(RecordMode::cam)->titleSize(), 11.0);

    ModeTile narrow(RecordMode::screenCam);
    narrow.resize(30, 60);
    EXPECT_DOUBLE_EQ(narrow.titleSize(), 8.25);
    narrow.resize(1000, 60);
    EXPECT_DOUBLE_EQ(narrow.titleSize(), 11.0);
}

TEST(SetupRowTest, ControlStartsAfterTheTitleColumnWithOrWithoutIcon) {
    for (const std::optional<QString>& symbol : {std::optional<QString>(), std::optional<QString>("video")}) {
        auto* control = new QLineEdit();
        SetupRow row(QStringLiteral("Un título largo que se parte en dos líneas"), symbol, control);
        row.resize(350, 40);
        row.show();
        test::pump(10ms);
        EXPECT_EQ(control->x(), SetupRow::titleWidth + SetupRow::spacing);
        EXPECT_EQ(control->width(), 350 - 114);
        EXPECT_TRUE(row.titleLabel()->wordWrap());
        EXPECT_EQ(row.titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(row.symbol(), symbol);
    }
}

TEST(SetupToggleTest, SwitchFollowsAndWritesItsPublishedValue) {
    test::TempDir dir;
    UserDefaults store(dir.path() / "defaults.json");
    Prefs prefs(store);
    SetupToggle toggle(QStringLiteral("Cuenta regresiva 3·2·1"), prefs.countdown);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Cuenta regresiva 3·2·1"));

    toggle.switchButton()->click();
    EXPECT_FALSE(prefs.countdown.get());
    EXPECT_EQ(store.object("countdown"), QVariant(false));

    prefs.countdown = true;
    EXPECT_TRUE(toggle.isOn());

    SetupToggle helped(QStringLiteral("Sonido"), prefs.systemAudio, QStringLiteral("Ayuda"));
    EXPECT_EQ(helped.toolTip(), QStringLiteral("Ayuda"));
}

TEST(SetupToggleTest, PlainBindingShowsWhatTheOwnerKeeps) {
    bool value = false;
    int writes = 0;
    SetupToggle toggle(QStringLiteral("Copiar archivos"), BoolBinding{[&] { return value; }, [&](bool on) {
                                                                          ++writes;
                                                                          value = on;
                                                                      }});
    toggle.setOn(true);
    EXPECT_TRUE(value);
    EXPECT_EQ(writes, 1);
    toggle.setOn(true);
    EXPECT_EQ(writes, 1);

    value = false;
    toggle.refresh();
    EXPECT_FALSE(toggle.isOn());

    // An owner that refuses the change keeps the switch where its value is.
    SetupToggle refusing(QStringLiteral("Fijo"), BoolBinding{[] { return false; }, [](bool) {}});
    refusing.switchButton()->click();
    EXPECT_FALSE(refusing.isOn());
}

TEST(DimmedTest, DimmedControlIsInertAndTranslucentUntilUndimmed) {
    QWidget view;
    dimmed(&view, true);
    EXPECT_FALSE(view.isEnabled());
    EXPECT_TRUE(isDimmed(&view));
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);

    dimmed(&view, true);
    EXPECT_EQ(view.graphicsEffect(), effect);

    dimmed(&view, false);
    EXPECT_TRUE(view.isEnabled());
    EXPECT_FALSE(isDimmed(&view));
    EXPECT_EQ(view.graphicsEffect(), nullptr);
}

} // namespace
} // namespace zelvo
