#include "whiteboard/DoduzezWindow.h"

#include "TestSupport.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

std::optional<QVariant> evaluate(QWebEngineView* view, const QString& script) {
    std::optional<QVariant> result;
    view->page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    test::waitUntil([&] { return result.has_value(); }, 10s);
    return result;
}

// Stops the shared board server when a test ends, also when an assertion ends it early.
struct ServerStop {
    ~ServerStop() { DoduzezLauncher::shared().stop(); }
};

bool visibleAt(QWidget* window, double opacity) {
    return window->isVisible() && qFuzzyCompare(window->windowOpacity() + 1, opacity + 1);
}

TEST(DoduzezWindowOnX11, PreparesParksShowsAndHidesTheBoard) {
    ASSERT_TRUE(DoduzezLauncher::shared().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board;
    int fronts = 0;
    DoduzezWindow::bringBubblesToFront = [&] { ++fronts; };

    EXPECT_EQ(board.windowID(), std::nullopt);
    board.show();
    EXPECT_FALSE(board.shown);

    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    const auto id = board.windowID();
    ASSERT_TRUE(id);
    EXPECT_TRUE(visibleAt(board.mirrorWindow(), 0));
    EXPECT_TRUE(visibleAt(board.interactiveWindow(), 0));
    EXPECT_EQ(board.mirrorWindow()->geometry(), Screens::toQt(screen->visibleFrame).toAlignedRect());

    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded(); }, 30s)) << DoduzezLauncher::shared().state->message.toStdString();

    board.park();
    EXPECT_FALSE(board.mirrorWindow()->isVisible());
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    board.show();
    EXPECT_TRUE(board.shown);
    EXPECT_EQ(fronts, 1);
    EXPECT_TRUE(test::waitUntil([&] { return visibleAt(board.interactiveWindow(), 1); }, 3s));
    board.park(); // shown: stays
    EXPECT_TRUE(board.mirrorWindow()->isVisible());

    // Showing again during the fade-out keeps the board up.
    board.hide();
    test::pump(100ms);
    board.show();
    EXPECT_TRUE(test::waitUntil(
        [&] { return visibleAt(board.mirrorWindow(), 1) && visibleAt(board.interactiveWindow(), 1); }, 5s));
    test::pump(500ms); // longer than the fade-out would have lasted
    EXPECT_TRUE(visibleAt(board.mirrorWindow(), 1));
    EXPECT_TRUE(visibleAt(board.interactiveWindow(), 1));

    board.hide();
    EXPECT_TRUE(test::waitUntil([&] { return !board.mirrorWindow()->isVisible(); }, 3s));
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    // A second recording keeps the same mirror window; the end hides the board at once.
    board.prepare(*screen);
    EXPECT_EQ(board.windowID(), id);
    board.show();
    board.endRecording();
    EXPECT_FALSE(board.shown);
    EXPECT_FALSE(board.mirrorWindow()->isVisible());
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    DoduzezWindow::bringBubblesToFront = nullptr;
}

// At a recording's start the board is ordered out as soon as the capture is set up, usually while its
// pages are still on their way; showing it later must still bring both pages.
TEST(DoduzezWindowOnX11, PagesOrderedOutWhileLoadingArriveWhenTheBoardShows) {
    ASSERT_TRUE(DoduzezLauncher::shared().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board;
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded(); }, 30s)) << DoduzezLauncher::shared().state->message.toStdString();
    board.park();
    test::pump(1500ms);

    board.show();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return evaluate(board.mirrorPageView(), "document.body && document.body.className").value_or(QVariant()) ==
                   QVariant("espejo");
        },
        30s));
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return evaluate(board.interactiveView(), "document.getElementById('barra') && document.getElementById('barra').hidden")
                       .value_or(QVariant()) == QVariant(false);
        },
        30s));

    board.endRecording();
}

} // namespace
} // namespace zelvo
