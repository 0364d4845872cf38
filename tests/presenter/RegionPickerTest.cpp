#include "presenter/RegionPicker.h"

#include "TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace zelvo;

namespace {

// A 800 × 450 screen away from the primary one: its proportions are 0.5625.
Screen pickedScreen() {
    Screen screen;
    screen.frame = Rect(900, 100, 800, 450);
    screen.visibleFrame = screen.frame;
    return screen;
}

class RegionPickerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (RegionPicker::shared().panel() != nullptr) {
            escape();
        }
    }

    void open(std::optional<Rect> current = std::nullopt) {
        RegionPicker::shared().pick(pickedScreen(), current, RegionPicker::defaultPrompt,
                                    [this](std::optional<Rect> answer) { answers.push_back(answer); });
        ASSERT_NE(view(), nullptr);
    }

    RegionView* view() const {
        FloatingPanel* panel = RegionPicker::shared().panel();
        return panel != nullptr ? panel->findChild<RegionView*>() : nullptr;
    }

    // Points in the view's own coordinates (y up) become Qt's.
    void mouse(QEvent::Type type, Point at) {
        RegionView* target = view();
        ASSERT_NE(target, nullptr);
        const QPointF local(at.x, target->height() - at.y);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    void drag(Point from, Point to) {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to);
    }

    void key(int code) {
        RegionView* target = view();
        if (target == nullptr) {
            return;
        }
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    void escape() { key(Qt::Key_Escape); }

    std::vector<std::optional<Rect>> answers;
};

void expectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.minX(), expected.minX(), 1e-9);
    EXPECT_NEAR(actual.minY(), expected.minY(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST_F(RegionPickerTest, SelectionKeepsTheScreenProportionsAndStaysInside) {
    struct Case {
        const char* what;
        Point from;
        Point to;
        Rect selection;
    };
    const Case cases[] = {
        {"down and left, the width leads", {400, 300}, {300, 250}, Rect(300, 300 - 56.25, 100, 56.25)},
        {"up and left, the height leads", {400, 200}, {350, 300}, Rect(400 - 100 / 0.5625, 200, 100 / 0.5625, 100)},
        {"pushed back below the top edge", {700, 400}, {790, 440}, Rect(700, 450 - 50.625, 90, 50.625)},
        {"never wider than the screen", {100, 100}, {-2000, 100}, Rect(0, 0, 800, 450)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        drag(c.from, c.to);
        ASSERT_TRUE(view()->selection.has_value());
        expectNear(*view()->selection, c.selection);
        escape();
    }
    EXPECT_EQ(answers, std::vector<std::optional<Rect>>(std::size(cases), std::nullopt)) << "Esc answers nothing";
    EXPECT_EQ(RegionPicker::shared().panel(), nullptr);
}

TEST_F(RegionPickerTest, ReleaseAnswersTheNormalisedRectangleOnce) {
    struct Case {
        Point from;
        Point to;
        Rect answer;
    };
    const Case cases[] = {
        {{100, 100}, {500, 325}, Rect(0.125, 100.0 / 450, 0.5, 0.5)},
        {{100, 100}, {-2000, 100}, Rect(0, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        answers.clear();
        open();
        drag(c.from, c.to);
        mouse(QEvent::MouseButtonRelease, c.to);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].has_value());
        expectNear(*answers[0], c.answer);
        EXPECT_EQ(RegionPicker::shared().panel(), nullptr);
        key(Qt::Key_Return);
        EXPECT_EQ(answers.size(), 1u);
    }
}

TEST_F(RegionPickerTest, NarrowSelectionIsDroppedAndReturnThenDoesNothing) {
    open();
    drag({100, 100}, {220, 140}); // exactly 120 points wide
    mouse(QEvent::MouseButtonRelease, {220, 140});
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(view()->selection.has_value());
    key(Qt::Key_Return);
    key(Qt::Key_Enter);
    EXPECT_TRUE(answers.empty());
    ASSERT_NE(RegionPicker::shared().panel(), nullptr);

    // Esc in the middle of a drag.
    drag({100, 100}, {400, 300});
    escape();
    EXPECT_EQ(answers, (std::vector<std::optional<Rect>>{std::nullopt}));
    EXPECT_EQ(RegionPicker::shared().panel(), nullptr);
}

TEST_F(RegionPickerTest, CurrentZoneShowsAtOnceAndReturnKeepsIt) {
    const Rect current(0.25, 0.1, 0.5, 0.5);
    open(current);
    ASSERT_TRUE(view()->selection.has_value());
    expectNear(*view()->selection, Rect(200, 45, 400, 225));
    key(Qt::Key_Enter);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].has_value());
    expectNear(*answers[0], current);
}

TEST_F(RegionPickerTest, ANewPickAnswersTheOpenOneWithNothing) {
    open();
    RegionView* first = view();
    std::vector<std::optional<Rect>> second;
    RegionPicker::shared().pick(pickedScreen(), std::nullopt, QStringLiteral("Arrastra sobre lo que quieres acercar"),
                                [&](std::optional<Rect> answer) { second.push_back(answer); });
    EXPECT_EQ(answers, (std::vector<std::optional<Rect>>{std::nullopt}));
    ASSERT_NE(view(), nullptr);
    EXPECT_NE(view(), first);
    EXPECT_EQ(view()->prompt, QStringLiteral("Arrastra sobre lo que quieres acercar"));
    // The replaced view can no longer answer for the open picker.
    first->cancel();
    EXPECT_TRUE(second.empty());
    escape();
    EXPECT_EQ(second, (std::vector<std::optional<Rect>>{std::nullopt}));
    EXPECT_EQ(answers.size(), 1u);
}
