#include "presenter/Countdown.h"

#include "platform/desktop/FloatingPanel.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

FloatingPanel* openCountdown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("countdown") && widget->isVisible()) {
            return qobject_cast<FloatingPanel*>(widget);
        }
    }
    return nullptr;
}

void click(QWidget* view) {
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
}

Screen screenAt(const Rect& frame) {
    Screen screen;
    screen.frame = frame;
    screen.visibleFrame = frame;
    return screen;
}

} // namespace

TEST(Countdown, ShowsThreeTwoOneThenEndsOnce) {
    const Screen screen = screenAt(Rect(0, 0, 800, 600));
    int finished = 0;
    Countdown::run(screen, [&] {
        ++finished;
        EXPECT_EQ(openCountdown(), nullptr) << "the window is gone before the caller goes on";
    });

    FloatingPanel* panel = openCountdown();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame(), screen.frame);
    EXPECT_EQ(panel->level(), FloatingPanel::screenSaverLevel);
    auto* view = panel->findChild<CountdownView*>();
    ASSERT_NE(view, nullptr);
    std::vector<int> shown{view->model().n.get()};
    view->model().n.observe(view, [&](const int& n) { shown.push_back(n); });

    ASSERT_TRUE(test::waitUntil([&] { return finished > 0; }, 15s));
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1}));
    test::pump(1500ms);
    EXPECT_EQ(finished, 1);
}

TEST(Countdown, AClickEndsItAtOnceAndOnlyOnce) {
    // Another screen than the primary one: the panel covers exactly its frame.
    const Screen screen = screenAt(Rect(800, 100, 640, 360));
    int finished = 0;
    Countdown::run(screen, [&] { ++finished; });
    FloatingPanel* panel = openCountdown();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame(), screen.frame);
    auto* view = panel->findChild<CountdownView*>();
    ASSERT_NE(view, nullptr);

    QPointer<CountdownView> held(view);
    click(view);
    EXPECT_EQ(finished, 1) << "the caller goes on at once";
    EXPECT_FALSE(panel->isVisible());
    if (held) {
        click(held);
    }
    // Later timer firings find the run over.
    test::pump(2500ms);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(openCountdown(), nullptr);
}
