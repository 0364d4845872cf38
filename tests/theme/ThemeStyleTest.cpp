#include "theme/ThemeStyle.h"

#include "theme/Theme.h"
#include "theme/ThemedMenu.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace zelvo {
namespace {

class ProbedScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    using QScrollBar::initStyleOption;
};

// A vertical bar 200 pixels long over a page of 100 in a range of 0 to 100: the handle shows half.
class ThemeStyleTest : public ::testing::Test {
protected:
    ThemeStyleTest() {
        bar.setStyle(style.get());
        bar.setRange(0, 100);
        bar.setPageStep(100);
        bar.resize(ThemeStyle::scrollBarExtent, 200);
    }

    QRect part(QStyle::SubControl sub) {
        QStyleOptionSlider option;
        bar.initStyleOption(&option);
        return style->subControlRect(QStyle::CC_ScrollBar, &option, sub, &bar);
    }

    void mouse(QEvent::Type type, QPoint at) {
        QMouseEvent event(type, at, bar.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &event);
    }

    void click(QPoint at) {
        mouse(QEvent::MouseButtonPress, at);
        mouse(QEvent::MouseButtonRelease, at);
    }

    std::unique_ptr<ThemeStyle> style = std::make_unique<ThemeStyle>();
    ProbedScrollBar bar{Qt::Vertical};
};

TEST_F(ThemeStyleTest, ScrollBarHasNoArrowsAndItsHandleShowsTheVisibleShare) {
    EXPECT_EQ(bar.sizeHint().width(), ThemeStyle::scrollBarExtent);
    EXPECT_TRUE(part(QStyle::SC_ScrollBarAddLine).isEmpty());
    EXPECT_TRUE(part(QStyle::SC_ScrollBarSubLine).isEmpty());
    EXPECT_EQ(part(QStyle::SC_ScrollBarGroove), bar.rect());

    const struct {
        int value;
        QRect handle;
    } cases[] = {{0, {0, 0, 10, 100}}, {50, {0, 50, 10, 100}}, {100, {0, 100, 10, 100}}};
    for (const auto& c : cases) {
        bar.setValue(c.value);
        EXPECT_EQ(part(QStyle::SC_ScrollBarSlider), c.handle) << c.value;
        EXPECT_EQ(part(QStyle::SC_ScrollBarSubPage), QRect(0, 0, 10, c.handle.top())) << c.value;
        EXPECT_EQ(part(QStyle::SC_ScrollBarAddPage).bottom(), 199) << c.value;
    }

    // A long text still leaves the handle long enough to take hold of.
    bar.setRange(0, 100000);
    EXPECT_EQ(part(QStyle::SC_ScrollBarSlider).height(), 24);
}

TEST_F(ThemeStyleTest, ClicksBesideTheHandleTurnAPageAndDraggingItScrolls) {
    // A handle 50 pixels long that travels 150 pixels over the values 0 to 300.
    bar.setRange(0, 300);
    bar.setValue(0);
    click(QPoint(5, 190));
    EXPECT_EQ(bar.value(), 100);
    click(QPoint(5, 2));
    EXPECT_EQ(bar.value(), 0);

    mouse(QEvent::MouseButtonPress, QPoint(5, 25));
    mouse(QEvent::MouseMove, QPoint(5, 100));
    mouse(QEvent::MouseButtonRelease, QPoint(5, 100));
    EXPECT_EQ(bar.value(), 150);
}

// `top` laid over `under`, itself opaque.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    const auto mix = [a](double below, double above) { return float(below * (1 - a) + above * a); };
    return QColor::fromRgbF(mix(under.redF(), top.redF()), mix(under.greenF(), top.greenF()),
                            mix(under.blueF(), top.blueF()));
}

bool near(const QColor& seen, const QColor& wanted) {
    const int tolerance = 3;
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance &&
           std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

// Number fields and editable pickers hold a frameless text field of the toolkit's: in a themed dialog (the
// colour dialog's number fields) the field is one colour inside, with no darker text area.
TEST(ThemeStyleFieldTest, AFieldWithATextFieldInsideIsOneColour) {
    QApplication::setStyle(new ThemeStyle());
    const struct Restore {
        ~Restore() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    } restore;
    QDialog dialog;
    ThemedDialog::apply(dialog);
    auto* number = new QSpinBox(&dialog);
    number->setRange(0, 359);
    auto* picker = new QComboBox(&dialog);
    picker->setEditable(true);
    picker->addItem(QStringLiteral("1"));
    for (QWidget* field : std::initializer_list<QWidget*>{number, picker}) {
        field->resize(160, 28);
    }
    picker->move(0, 40);
    dialog.resize(200, 80);
    dialog.show();
    QApplication::processEvents();

    QPixmap pixmap(dialog.size());
    dialog.render(&pixmap);
    const QImage image = pixmap.toImage();
    const QColor wanted = over(ThemeStyle::fieldFill(false), dialog.palette().color(QPalette::Window));
    for (const QWidget* field : std::initializer_list<const QWidget*>{number, picker}) {
        const QLineEdit* text = field->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        // Right of the text, inside the text field, and beside it in the field's own margin.
        const QPoint inside = field->pos() + text->geometry().center() + QPoint(text->width() / 3, 0);
        const QPoint margin = field->pos() + QPoint(2, field->height() / 2);
        for (const QPoint at : {inside, margin}) {
            const QColor seen = image.pixelColor(at);
            EXPECT_TRUE(near(seen, wanted)) << field->metaObject()->className() << " at " << at.x() << "," << at.y()
                                            << ": saw " << seen.name().toStdString() << ", wanted "
                                            << wanted.name().toStdString();
        }
    }
}

// A dialog's destructive default button is a red capsule with white text; the other default keeps the brand
// gradient, and a destructive button that is not the default reads in red on the ghost fill.
TEST(ThemeStyleButtonTest, ADestructiveDefaultButtonIsRedWithWhiteText) {
    QApplication::setStyle(new ThemeStyle());
    const struct Restore {
        ~Restore() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    } restore;
    struct Case {
        bool isDefault;
        bool destructive;
        bool redFill;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        QDialog dialog;
        auto* button = new QPushButton(QStringLiteral("Mover a la papelera"), &dialog);
        button->resize(180, 30);
        if (c.destructive) {
            ThemedDialog::markDestructive(*button);
        }
        button->setAutoDefault(c.isDefault);
        button->setDefault(c.isDefault);
        ThemedDialog::apply(dialog);
        dialog.resize(200, 40);
        dialog.show();
        QApplication::processEvents();

        QPixmap pixmap(button->size());
        button->render(&pixmap);
        const QImage image = pixmap.toImage();
        // Inside the capsule, left of the centred label.
        const QColor fill = image.pixelColor(12, button->height() / 2);
        EXPECT_EQ(near(fill, Theme::rec()), c.redFill) << c.isDefault << c.destructive << " " << fill.name().toStdString();
        bool whiteText = false;
        bool redText = false;
        for (int x = 0; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                const QColor seen = image.pixelColor(x, y);
                whiteText = whiteText || (seen.red() > 235 && seen.green() > 235 && seen.blue() > 235);
                redText = redText || (!c.redFill && near(seen, Theme::rec()));
            }
        }
        EXPECT_EQ(whiteText, c.isDefault) << c.isDefault << c.destructive;
        EXPECT_EQ(redText, c.destructive && !c.isDefault) << c.isDefault << c.destructive;
    }
}

} // namespace
} // namespace zelvo
