#include "setup/SetupView.h"

#include "SetupFixture.h"
#include "TestSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "settings/Prefs.h"
#include "setup/SegmentedPicker.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/ThemeStyle.h"
#include "theme/ThemedMenu.h"
#include "theme/TrackSlider.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace zelvo {
namespace {

// `top` laid over `under`, itself opaque.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    const auto mix = [a](double below, double above) { return float(below * (1 - a) + above * a); };
    return QColor::fromRgbF(mix(under.redF(), top.redF()), mix(under.greenF(), top.greenF()),
                            mix(under.blueF(), top.blueF()));
}

QColor withAlpha(QColor color, double factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

::testing::AssertionResult near(const QColor& seen, const QColor& wanted) {
    const int tolerance = 3;
    if (std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance &&
        std::abs(seen.blue() - wanted.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "saw " << seen.name().toStdString() << ", wanted "
                                         << wanted.name().toStdString();
}

// The control alone on the navy ground, as the program draws it.
QImage drawnOnNavy(QWidget& control) {
    QPixmap pixmap(control.size());
    pixmap.fill(Theme::navy());
    control.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap.toImage();
}

// What names a control in a message: a field's placeholder, a button's text.
QString name(const QWidget& control) {
    const QString placeholder = control.property("placeholderText").toString();
    return placeholder.isEmpty() ? control.property("text").toString() : placeholder;
}

// The whole set-up panel, every card open and the extra options shown, in the program's style.
class SetupLooksTest : public ::testing::Test {
protected:
    SetupLooksTest() {
        provider->setCameras({{"cam-a", "Cámara A", DeviceKind::video}}, "cam-a");
        provider->setMicrophones({{"mic-1", "Micrófono USB", DeviceKind::audio}});
        DeviceDiscovery::setProvider(provider);
        prefs.mode = RecordMode::screenCam;
        prefs.showName = true;
        prefs.showPhone = true;
        prefs.bubbleShape = BubbleShape::rounded;
        prefs.presenterStyle = PresenterStyle::sideRight;
        prefs.scriptText = QStringLiteral("uno\ndos\ntres\ncuatro\ncinco\nseis\nsiete\nocho\nnueve\ndiez\nonce\ndoce");
        for (const QString& key : openKeys) {
            UserDefaults::standard().set(key, true);
        }
        QApplication::setStyle(new ThemeStyle());
    }
    ~SetupLooksTest() override {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        DeviceDiscovery::setProvider(nullptr);
        // The other tests of the program start from closed cards and the default look of the bubble.
        for (const QString& key : openKeys) {
            UserDefaults::standard().remove(key);
        }
        prefs.showName = false;
        prefs.showPhone = false;
        prefs.bubbleShape = BubbleShape::circle;
        prefs.presenterStyle = PresenterStyle::framed;
        prefs.scriptText = QString();
    }

    const QStringList openKeys = {"panel.mas",     "panel.fuentes", "panel.burbuja", "panel.video",
                                  "panel.zoom",    "panel.presentador", "panel.material", "panel.guion"};

    const bool privateSettings = (test::usePrivateSettings(), true);
    Prefs& prefs = Prefs::shared();
    std::shared_ptr<SyntheticDeviceProvider> provider = std::make_shared<SyntheticDeviceProvider>();
    test::InstalledFakes fakes;
};

TEST_F(SetupLooksTest, EveryControlOfThePanelWearsTheTheme) {
    SetupView view;
    view.resize(390, 3000);
    view.show();
    // Fields hold text, so that the "Agregar" button beside the link field is enabled like the others.
    for (QLineEdit* field : view.findChildren<QLineEdit*>()) {
        field->setText(QStringLiteral("Texto"));
    }
    QApplication::processEvents();

    const QColor field = over(ThemeStyle::fieldFill(false), Theme::navy());
    // The one-pixel outline lies on the shape's edge, over half a pixel of its fill.
    const QColor outline = over(Theme::border(), over(withAlpha(ThemeStyle::fieldFill(false), 0.5), Theme::navy()));
    struct Look {
        const char* kind;
        std::function<bool(QWidget*)> applies;
        // Where to look, in the control, and the colour the theme puts there.
        std::vector<std::pair<std::function<QPoint(QSize)>, QColor>> samples;
    };
    const auto topMiddle = [](int y) { return [y](QSize size) { return QPoint(size.width() / 2, y); }; };
    const std::vector<Look> looks = {
        {"picker", [](QWidget* w) { return qobject_cast<QComboBox*>(w) != nullptr; },
         {{topMiddle(0), outline}, {topMiddle(3), field}}},
        {"text field",
         [](QWidget* w) {
             auto* edit = qobject_cast<QLineEdit*>(w);
             return edit != nullptr && edit->hasFrame() && qobject_cast<QComboBox*>(w->parentWidget()) == nullptr;
         },
         {{topMiddle(0), outline}, {topMiddle(3), field}}},
        {"button",
         [](QWidget* w) { return qobject_cast<QPushButton*>(w) != nullptr && qobject_cast<StyledButton*>(w) == nullptr; },
         {{topMiddle(0), outline}, {topMiddle(3), field}}},
        // A pale capsule at the top, nothing at the bottom where the toolkit puts its arrow.
        {"scroll bar", [](QWidget* w) { return qobject_cast<QScrollBar*>(w) != nullptr; },
         {{[](QSize size) { return QPoint(size.width() / 2, 12); }, over(ThemeStyle::scrollHandle(false), Theme::navy())},
          {[](QSize size) { return QPoint(size.width() / 2, size.height() - 3); }, Theme::navy()}}},
    };

    std::map<std::string, int> checked;
    for (QWidget* control : view.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&view)) {
            continue;
        }
        if (qobject_cast<QSlider*>(control) != nullptr && qobject_cast<QScrollBar*>(control) == nullptr) {
            EXPECT_NE(qobject_cast<TrackSlider*>(control), nullptr) << control->toolTip().toStdString();
            ++checked["slider"];
        }
        for (const Look& look : looks) {
            if (!look.applies(control)) {
                continue;
            }
            ++checked[look.kind];
            const QImage image = drawnOnNavy(*control);
            for (const auto& [where, wanted] : look.samples) {
                const QPoint at = where(control->size());
                EXPECT_TRUE(near(image.pixelColor(at), wanted))
                    << look.kind << " «" << name(*control).toStdString() << "» at " << at.x() << "," << at.y();
            }
        }
    }
    // Each kind is really there: the camera, microphone, screen, second camera and ring-style pickers; the
    // two name-tag fields and the link field; "Agregar", "Agregar archivos…" and "Plantillas…"; the
    // script's scroll bar; the corner slider.
    EXPECT_EQ(checked["picker"], 5);
    EXPECT_EQ(checked["text field"], 3);
    EXPECT_EQ(checked["button"], 3);
    EXPECT_EQ(checked["scroll bar"], 1);
    EXPECT_EQ(checked["slider"], 1);

    // A picker's list is drawn as the theme's menus: their ground, the chosen line washed in mint.
    auto* picker = view.findChild<QComboBox*>();
    picker->showPopup();
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(test::waitUntil([&] { return list->isVisible(); }));
    const QImage drawn = list->viewport()->grab().toImage();
    const QRect chosen = list->visualRect(list->currentIndex());
    EXPECT_TRUE(near(drawn.pixelColor(chosen.left() + 1, chosen.center().y()), ThemedMenu::panelFill()));
    EXPECT_TRUE(near(drawn.pixelColor(chosen.left() + 6, chosen.top() + 3),
                     over(ThemedMenu::itemWash(false), ThemedMenu::panelFill())));
    picker->hidePopup();
}

// At the panel's width, every label of every segmented choice shows whole, also in the heavier weight
// of the chosen segment.
TEST_F(SetupLooksTest, EverySegmentLabelShowsWhole) {
    SetupView view;
    view.resize(390, 3000);
    view.show();
    QApplication::processEvents();
    const auto pickers = view.findChildren<SegmentedPicker*>();
    ASSERT_FALSE(pickers.empty());
    int labels = 0;
    for (SegmentedPicker* picker : pickers) {
        if (!picker->isVisibleTo(&view)) {
            continue;
        }
        const auto kept = picker->selectedIndex();
        for (int i = 0; i < picker->count(); ++i) {
            QAbstractButton* segment = picker->segment(i);
            if (segment->text().isEmpty()) {
                continue; // an icon
            }
            ++labels;
            for (const bool chosen : {false, true}) {
                picker->setSelectedIndex(chosen ? std::optional<int>(i) : std::nullopt);
                EXPECT_LE(segment->fontMetrics().horizontalAdvance(segment->text()), segment->width() - 2)
                    << segment->text().toStdString() << (chosen ? " (chosen)" : "") << " in "
                    << segment->width() << " px";
            }
        }
        picker->setSelectedIndex(kept);
    }
    EXPECT_GE(labels, 12);
}

TEST(SegmentWidthsTest, EqualSharesUnlessALabelNeedsMore) {
    struct Case {
        std::vector<int> natural;
        int available;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {{40, 30, 50}, 200, {67, 67, 66}},
        {{90, 40, 50}, 200, {90, 55, 55}},
        {{90, 80, 20}, 200, {90, 80, 30}},
        {{90, 80, 40}, 200, {85, 76, 39}}, // cannot fit: each gives up the same fraction
        {{10, 10}, 0, {0, 0}},
        {{}, 100, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SegmentedPicker::segmentWidths(c.natural, c.available), c.widths)
            << ::testing::PrintToString(c.natural) << " in " << c.available;
    }
}

} // namespace
} // namespace zelvo
