#include "platform/capture/ShareableContent.h"
#include "platform/core/TaskPool.h"
#include "platform/geometry/Screens.h"
#include "presenter/PresenterWindow.h"
#include "presenter/ScreenSnapshot.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <chrono>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

class PlainWindow : public QWidget {
public:
    PlainWindow(QColor color, QRect geometry) : color_(color) {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

template <class T>
T wait(QFuture<T> future) {
    EXPECT_TRUE(test::waitUntil([&future] { return future.isFinished(); }, 10s));
    return future.result();
}

// The colour near a point given in screen points (top left, y down) of a 640 × 360 picture of 1920 × 1080.
QColor colorAt(const QImage& picture, int x, int y) {
    return picture.pixelColor(x / 3, y / 3);
}

class FakeBubble : public PresenterCamera {
public:
    std::optional<Bubble> captureInfo() const override { return covered ? std::nullopt : bubble; }
    std::optional<Bubble> captureInfoIgnoringCover() const override { return bubble; }
    Picture lendPreview() override { return [] { return QImage(); }; }
    void takeBackPreview() override {}
    void setCoveredByPresenter(bool on) override { covered = on; }

    std::optional<Bubble> bubble = Bubble{Rect(1600, 100, 220, 220), true, 0};
    bool covered = false;
};

} // namespace

TEST(ScreenSnapshotX11, ShowsTheDisplayWithoutOurWindowsButTheBoard) {
    PlainWindow red(Qt::red, QRect(150, 150, 600, 300));
    PlainWindow board(Qt::green, QRect(1050, 450, 600, 300));
    ASSERT_TRUE(test::showAndSettle({&red, &board}));
    const auto screen = Screens::main();
    ASSERT_TRUE(screen.has_value());

    auto snapshot = std::make_shared<ScreenSnapshot>(screen->displayID, static_cast<uint32_t>(board.winId()));
    const QImage picture = wait(runOnPool([snapshot] { return snapshot->capture(); }));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(640, 360));
    const QColor underRed = colorAt(picture, 450, 300);
    const QColor underBoard = colorAt(picture, 1350, 600);
    EXPECT_FALSE(underRed.red() > 200 && underRed.green() < 50) << "our own window is left out";
    EXPECT_GT(underBoard.green(), 200) << "the board is let in";
    EXPECT_LT(underBoard.red(), 50);

    // Without a board every window of ours is left out.
    auto plain = std::make_shared<ScreenSnapshot>(screen->displayID, std::nullopt);
    const QImage without = wait(runOnPool([plain] { return plain->capture(); }));
    ASSERT_FALSE(without.isNull());
    EXPECT_LT(colorAt(without, 1350, 600).green(), 50);
}

TEST(PresenterWindowX11, PanelIsListedWhilePreparedAndTheFramedBackdropArrives) {
    const auto screen = Screens::main();
    ASSERT_TRUE(screen.has_value());
    PresenterWindow::prepare(*screen);
    test::pump(300ms);
    const std::optional<uint32_t> id = PresenterWindow::windowID();
    ASSERT_TRUE(id.has_value());
    const ShareableContent listed = wait(ShareableContent::fetch());
    EXPECT_TRUE(std::ranges::any_of(listed.windows, [&](const CaptureWindow& w) { return w.windowID == *id; }));
    PresenterWindow::park();

    PlainWindow backdrop(Qt::blue, QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(test::showAndSettle({&backdrop}));
    FakeBubble camera;
    PresenterWindow::setCameraSource(&camera);
    PresenterWindow& window = PresenterWindow::shared();
    window.enter(*screen, PresenterStyle::framed);
    ASSERT_TRUE(window.isFull());
    // A blurred screenshot reaches the backdrop and fades in over its base colour.
    EXPECT_TRUE(test::waitUntil([&window] { return window.look().backdropImageAlpha >= 1; }, 15s));

    int called = 0;
    ASSERT_TRUE(test::waitUntil([&window] { return !window.isBusy(); }, 5s));
    window.exit([&called] { ++called; });
    ASSERT_TRUE(test::waitUntil([&called] { return called == 1; }, 5s));
    PresenterWindow::reset();
    PresenterWindow::setCameraSource(nullptr);
}
