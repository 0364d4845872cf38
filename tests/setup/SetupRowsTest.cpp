#include "setup/BubbleSettingsSection.h"
#include "setup/NameTagSetup.h"
#include "setup/PhoneSetup.h"
#include "setup/ResolutionRow.h"
#include "setup/SegmentedPicker.h"

#include "SetupFixture.h"
#include "TestSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/Prefs.h"
#include "theme/SetupToggle.h"
#include "theme/Theme.h"
#include "theme/TrackSlider.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

// Rows on settings of their own, with the coordinator and the bubble replaced by counters.
class SetupRowsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    UserDefaults store{dir.path() / "defaults.json"};
    Prefs prefs{store};
    test::InstalledFakes fakes;
};

void type(QLineEdit* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

TEST_F(SetupRowsTest, ShapeRowsWriteSizeShapeAndCorners) {
    BubbleShapeRows rows(prefs);
    rows.resize(320, 100);
    rows.show();
    EXPECT_TRUE(rows.cornerRow()->isHidden());

    rows.sizePicker()->segment(2)->click();
    EXPECT_EQ(prefs.bubbleSize.get(), BubbleSize::l);
    EXPECT_EQ(rows.sizePicker()->selectedIndex(), 2);
    rows.shapePicker()->segment(1)->click();
    EXPECT_EQ(prefs.bubbleShape.get(), BubbleShape::rounded);
    EXPECT_FALSE(rows.cornerRow()->isHidden());
    EXPECT_EQ(rows.shapePicker()->segment(2)->toolTip(), QStringLiteral("Vertical"));

    QSlider* slider = rows.cornerSlider();
    slider->setValue(slider->maximum());
    EXPECT_DOUBLE_EQ(prefs.cornerFraction.get(), 0.5);
    slider->setValue(slider->minimum());
    EXPECT_DOUBLE_EQ(prefs.cornerFraction.get(), 0.0);

    // A change from the bubble's own menu shows here too.
    prefs.bubbleShape = BubbleShape::circle;
    EXPECT_TRUE(rows.cornerRow()->isHidden());
    EXPECT_EQ(rows.shapePicker()->selectedIndex(), 0);
}

TEST_F(SetupRowsTest, RingStyleDecidesWeightAndColourRows) {
    BubbleBorderRows border(prefs);
    BubbleColorRows colours(prefs);
    colours.resize(350, 200);
    colours.show();

    struct Case {
        RingStyle style;
        bool weightEnabled;
        bool grid;
        bool swatches;
    };
    for (const Case& c : {Case{RingStyle::none, false, false, false}, Case{RingStyle::chameleon, true, true, false},
                          Case{RingStyle::fine, true, false, true}, Case{RingStyle::aurora, true, false, true},
                          Case{RingStyle::classic, true, false, true}}) {
        const int index = static_cast<int>(c.style);
        border.stylePicker()->setCurrentIndex(index);
        emit border.stylePicker()->activated(index);
        EXPECT_EQ(prefs.ringStyle.get(), c.style);
        EXPECT_EQ(border.weightPicker()->isEnabled(), c.weightEnabled) << index;
        EXPECT_EQ(colours.paletteGrid()->isVisible(), c.grid) << index;
        EXPECT_EQ(colours.swatchRow()->isVisible(), c.swatches) << index;
    }

    border.weightPicker()->segment(0)->click();
    EXPECT_EQ(prefs.ringWeight.get(), RingWeight::hairline);
    border.shadowToggle()->switchButton()->click();
    EXPECT_FALSE(prefs.softShadow.get());
}

TEST_F(SetupRowsTest, SwatchesAndFreeColourShareTheRing) {
    prefs.ringStyle = RingStyle::fine;
    BubbleColorRows rows(prefs);
    rows.resize(350, 60);
    rows.show();

    rows.swatch(3)->click();
    EXPECT_EQ(prefs.ringIndex.get(), 3);
    EXPECT_EQ(prefs.ringCustomHex.get(), QString());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rows.swatch(i)->isSelected(), i == 3) << i;
    }
    EXPECT_EQ(rows.wellColor(), Theme::ringColors()[3]);

    rows.pickColor(QColor::fromRgbF(1.0F, 0.5F, 0.0F));
    EXPECT_EQ(prefs.ringCustomHex.get(), QStringLiteral("#FF8000"));
    EXPECT_FALSE(rows.swatch(3)->isSelected());
    EXPECT_EQ(rows.wellColor(), QColor(255, 128, 0));

    // A custom text that is not a colour: the preset shows, but no swatch is marked.
    prefs.ringIndex = 12;
    prefs.ringCustomHex = QStringLiteral("#12AB5");
    EXPECT_EQ(rows.wellColor(), Theme::ring(12));
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(rows.swatch(i)->isSelected()) << i;
    }
}

TEST_F(SetupRowsTest, PaletteGridFitsTilesOfSeventyPoints) {
    BubbleColorRows rows(prefs);
    rows.show();
    for (const auto& [width, columns] : {std::pair{350, 4}, std::pair{145, 1}, std::pair{146, 2}, std::pair{700, 9}}) {
        rows.resize(width, 120);
        EXPECT_EQ(rows.gridColumns(), columns) << width;
    }
    rows.tile(ChameleonPalette::ocean)->click();
    EXPECT_EQ(prefs.chameleonPalette.get(), ChameleonPalette::ocean);
    EXPECT_TRUE(rows.tile(ChameleonPalette::ocean)->isSelected());
    EXPECT_FALSE(rows.tile(ChameleonPalette::lime)->isSelected());
    EXPECT_EQ(rows.tile(ChameleonPalette::sunset)->toolTip(), QStringLiteral("Colores del camaleón: Atardecer"));
}

TEST(ResolutionRowTest, CaptionGivesTheSizeOnTheDisplayAndWhatItIsFor) {
    const auto display = [](double w, double h, double scale) {
        Screen screen;
        screen.frame = Rect(0, 0, w, h);
        screen.scale = scale;
        return std::optional<Screen>(screen);
    };
    struct Case {
        VideoQuality quality;
        std::optional<Screen> screen;
        const char* caption;
    };
    const Case cases[] = {
        {VideoQuality::fullHD, display(1440, 900, 2), "1920 × 1200 px · fluida y con archivos livianos"},
        {VideoQuality::retina, display(1440, 900, 2), "2880 × 1800 px · como se ve tu pantalla; nítida incluso con zoom"},
        {VideoQuality::uhd4k, display(1440, 900, 2),
         "3840 × 2400 px · ampliado a 4K: más calidad en YouTube, archivos grandes"},
        {VideoQuality::retina, display(2560, 1440, 2), "3840 × 2160 px · como se ve tu pantalla; nítida incluso con zoom"},
        {VideoQuality::uhd4k, display(2560, 1440, 2), "3840 × 2160 px · máxima calidad (archivos grandes)"},
        {VideoQuality::fullHD, display(1366, 768, 1), "1920 × 1078 px · fluida y con archivos livianos"},
        {VideoQuality::uhd4k, std::nullopt, " · máxima calidad (archivos grandes)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolutionRow::caption(c.quality, c.screen), QString::fromUtf8(c.caption));
    }
}

TEST_F(SetupRowsTest, ResolutionRowWritesTheQualityAndDescribesAGoneDisplayAsTheMain) {
    ResolutionRow row(prefs);
    row.picker()->segment(0)->click();
    EXPECT_EQ(prefs.videoQuality.get(), VideoQuality::fullHD);
    EXPECT_EQ(store.string("videoQuality"), QStringLiteral("fullHD"));
    prefs.displayID = 987654;
    EXPECT_EQ(row.screen().has_value(), Screens::main().has_value());
    EXPECT_EQ(row.captionLabel()->text(), ResolutionRow::caption(VideoQuality::fullHD, Screens::main()));
}

TEST_F(SetupRowsTest, NameTagFieldsFollowTheSwitchAndEveryKeystrokeRefreshesTheBubble) {
    NameTagSetup rows(prefs);
    rows.show();
    EXPECT_TRUE(rows.fields()->isHidden());

    rows.toggle()->switchButton()->click();
    EXPECT_TRUE(prefs.showName.get());
    EXPECT_FALSE(rows.fields()->isHidden());
    EXPECT_EQ(fakes.bubbleRefreshes, 1);

    type(rows.nameField(), QStringLiteral("Ana"));
    EXPECT_EQ(prefs.presenterName.get(), QStringLiteral("Ana"));
    EXPECT_EQ(fakes.bubbleRefreshes, 4);
    type(rows.roleField(), QStringLiteral("Física"));
    EXPECT_EQ(prefs.presenterRole.get(), QStringLiteral("Física"));
    EXPECT_EQ(store.string("presenterRole"), QStringLiteral("Física"));

    // Off hides the fields and keeps the text; an equal assignment refreshes nothing.
    rows.toggle()->switchButton()->click();
    EXPECT_TRUE(rows.fields()->isHidden());
    const int refreshes = fakes.bubbleRefreshes;
    prefs.presenterName = QStringLiteral("Ana");
    EXPECT_EQ(fakes.bubbleRefreshes, refreshes);
    rows.toggle()->switchButton()->click();
    EXPECT_EQ(rows.nameField()->text(), QStringLiteral("Ana"));
    EXPECT_EQ(rows.roleField()->text(), QStringLiteral("Física"));
}

TEST_F(SetupRowsTest, PhoneRowsTellWhetherAPhoneIsConnected) {
    Published<std::optional<QString>> deviceName{std::nullopt};
    PhoneSetup rows(prefs, &deviceName);
    rows.show();
    EXPECT_TRUE(rows.details()->isHidden());

    rows.toggle()->switchButton()->click();
    EXPECT_TRUE(prefs.showPhone.get());
    EXPECT_EQ(fakes.link.previewChanges, 1);
    EXPECT_FALSE(rows.details()->isHidden());
    EXPECT_FALSE(rows.cableHint()->isHidden());
    EXPECT_TRUE(rows.connectedLine()->isHidden());
    EXPECT_FALSE(rows.androidLine()->isHidden());

    deviceName = QStringLiteral("iPhone de Ana");
    EXPECT_TRUE(rows.cableHint()->isHidden());
    EXPECT_FALSE(rows.connectedLine()->isHidden());
    EXPECT_EQ(rows.connectedLabel()->text(), QStringLiteral("iPhone de Ana conectado"));

    prefs.showPhone = true;
    EXPECT_EQ(fakes.link.previewChanges, 1);
    rows.toggle()->switchButton()->click();
    EXPECT_EQ(fakes.link.previewChanges, 2);
    EXPECT_TRUE(rows.details()->isHidden());
}

} // namespace
} // namespace zelvo
