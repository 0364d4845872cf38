#include "library/LibraryWindow.h"

#include "LibraryFixture.h"
#include "LibraryViewFixture.h"
#include "TestSupport.h"
#include "library/Library.h"
#include "library/LibraryView.h"
#include "platform/defaults/UserDefaults.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <gtest/gtest.h>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class LibraryWindowTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path folder = dir.path() / "Zelvo Studio";
    test::CountingRecorder recorder;

    void SetUp() override {
        fs::create_directories(folder);
        UserDefaults::setStandardFile(dir.path() / "defaults.json");
    }
    void TearDown() override { UserDefaults::setStandardFile(std::nullopt); }
};

} // namespace

TEST_F(LibraryWindowTest, BuiltOnFirstShowAndKeptWithItsState) {
    Library library(folder);
    LibraryWindow window(library);
    window.hide();
    EXPECT_EQ(window.window(), nullptr) << "hide before the first show does nothing";

    window.show();
    QWidget* built = window.window();
    ASSERT_NE(built, nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(built->windowTitle(), QStringLiteral("Zelvo Studio"));
    EXPECT_EQ(built->size(), QSize(1120, 740));
    EXPECT_EQ(built->minimumSize(), QSize(820, 560));

    window.view()->searchField()->setText(QStringLiteral("clase"));
    built->close();
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_EQ(window.window(), built);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.view()->searchField()->text(), QStringLiteral("clase")) << "the search is as the user left it";
}

TEST_F(LibraryWindowTest, FrameIsRememberedUnderItsName) {
    Library library(folder);
    QRect moved;
    {
        LibraryWindow window(library);
        window.show();
        window.window()->setGeometry(40, 60, 900, 600);
        test::pump(50ms);
        moved = window.window()->geometry();
        EXPECT_TRUE(UserDefaults::standard().string(QString::fromLatin1(LibraryWindow::frameName)).has_value());
    }
    LibraryWindow again(library);
    again.show();
    // The offscreen screen is narrower than the window may be: it comes back at the screen's left edge.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect restored = again.window()->geometry();
    EXPECT_EQ(restored.top(), moved.top());
    EXPECT_EQ(restored.size(), QSize(std::min(moved.width(), screen.width()), moved.height()).expandedTo(again.window()->minimumSize()));
    EXPECT_EQ(restored.left(), screen.left());
}

// The program's menu bar comes into the window after its first show: the pages keep the first size's room
// below it, and a frame saved with the bar in it comes back as it was, not taller at every launch.
TEST_F(LibraryWindowTest, TheMenuBarIsAddedToTheFirstSizeOnly) {
    Library library(folder);
    const auto withMenuBar = [](LibraryWindow& window) {
        window.show();
        auto* bar = new QMenuBar;
        bar->setNativeMenuBar(false);
        bar->addMenu(QStringLiteral("Zelvo Studio"))->addAction(QStringLiteral("Salir de Zelvo Studio"));
        qobject_cast<QMainWindow*>(window.window())->setMenuBar(bar);
        test::pump(50ms);
        return bar->height();
    };
    QSize first;
    {
        LibraryWindow window(library);
        const int bar = withMenuBar(window);
        ASSERT_GT(bar, 0);
        first = window.window()->size();
        EXPECT_EQ(first, QSize(1120, 740 + bar));
        EXPECT_EQ(window.view()->size(), QSize(1120, 740));
        EXPECT_EQ(window.window()->minimumSize(), QSize(820, 560 + bar));
    }
    LibraryWindow again(library);
    withMenuBar(again);
    // (Its width may have been fitted to the offscreen screen.)
    EXPECT_EQ(again.window()->height(), first.height());
}

TEST_F(LibraryWindowTest, AFrameOnAMonitorThatIsGoneComesBackOnTheScreen) {
    Library library(folder);
    UserDefaults::standard().set(QString::fromLatin1(LibraryWindow::frameName),
                                 QStringLiteral("{{5000, -3000}, {820, 560}}"));
    LibraryWindow window(library);
    window.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect restored = window.window()->geometry();
    EXPECT_EQ(restored.size(), QSize(820, 560));
    EXPECT_TRUE(screen.intersects(restored)) << restored.x() << "," << restored.y();
    EXPECT_LE(restored.bottom(), screen.bottom());
    EXPECT_GE(restored.left(), screen.left());
}

TEST_F(LibraryWindowTest, ShowWithFocusOpensThatRecording) {
    test::writeFile(folder / "Uno.mp4");
    test::writeFile(folder / "Dos.mp4");
    Library library(folder);
    LibraryWindow window(library);

    window.show(folder / "Uno.mp4");
    ASSERT_TRUE(window.view()->selected());
    EXPECT_EQ(window.view()->selected()->url, folder / "Uno.mp4");
    EXPECT_FALSE(library.focus.get());

    // A recording saved while the window was away: listed at the next show.
    window.hide();
    test::writeFile(folder / "Tres.mp4");
    window.show(folder / "Tres.mp4");
    ASSERT_TRUE(window.view()->selected());
    EXPECT_EQ(window.view()->selected()->url, folder / "Tres.mp4");
    EXPECT_FALSE(library.focus.get());
}

} // namespace zelvo
