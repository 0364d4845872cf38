#include "theme/ThemeStyle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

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

} // namespace
} // namespace zelvo
