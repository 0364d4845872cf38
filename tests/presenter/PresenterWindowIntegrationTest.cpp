#include "platform/capture/ShareableContent.h"
#include "platform/core/TaskPool.h"
#include "platform/geometry/Screens.h"
#include "presenter/PresenterWindow.h"
#include "presenter/ScreenSnapshot.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <functional>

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
    Picture lendPreview() override {
        return [picture = picture] { return picture; };
    }
    void takeBackPreview() override {}
    void setCoveredByPresenter(bool on) override { covered = on; }

    std::optional<Bubble> bubble = Bubble{Rect(1600, 100, 220, 220), true, 0};
    bool covered = false;
    QImage picture;
};

// Calls `seen` with the screen as each paint of the watched window leaves it, before the event loop
// goes on to anything else.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* window, std::function<void(const QImage&)> seen) : window_(window), seen_(std::move(seen)) {
        window_->installEventFilter(this);
    }
    ~PaintWatch() override { window_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::UpdateRequest || inside_) {
            return false;
        }
        inside_ = true;
        static_cast<QObject*>(window_)->event(event); // paints and shows the painting
        inside_ = false;
        seen_(QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32));
        return true;
    }

private:
    QWidget* window_;
    std::function<void(const QImage&)> seen_;
    bool inside_ = false;
};

QWidget* topLevelWithId(uint32_t id) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->internalWinId() == id) {
            return widget;
        }
    }
    return nullptr;
}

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

// Without a compositing manager the panel is cut to what it paints. While the box flies out of the bubble
// and back, every picture the screen shows is the desktop, the camera picture or the box's ring: never
// the black of a part the panel no longer paints, nor of one it has not painted yet.
TEST(PresenterWindowX11, FlightShowsNoBlackOnTheScreen) {
    const auto screen = Screens::main();
    ASSERT_TRUE(screen.has_value());
    PlainWindow desktop(Qt::blue, QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(test::showAndSettle({&desktop}));
    FakeBubble camera;
    camera.picture = QImage(320, 180, QImage::Format_RGB32);
    camera.picture.fill(Qt::red);
    PresenterWindow::setCameraSource(&camera);
    PresenterWindow::prepare(*screen);
    test::pump(300ms);
    const std::optional<uint32_t> id = PresenterWindow::windowID();
    ASSERT_TRUE(id.has_value());
    QWidget* panel = topLevelWithId(*id);
    ASSERT_NE(panel, nullptr);

    int paints = 0;
    int firstBlack = -1;
    QImage blackPicture;
    // A piece: three by three dark pixels (a smoothed edge of the box, a pixel wide, is no piece).
    const auto dark = [](QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; };
    const auto blackPiece = [&](const QImage& picture) {
        for (int y = 1; y + 1 < picture.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 1; x + 1 < picture.width(); ++x) {
                if (!dark(row[x])) {
                    continue;
                }
                bool piece = true;
                for (int dy = -1; dy <= 1 && piece; ++dy) {
                    for (int dx = -1; dx <= 1 && piece; ++dx) {
                        piece = dark(picture.pixel(x + dx, y + dy));
                    }
                }
                if (piece) {
                    return true;
                }
            }
        }
        return false;
    };
    PaintWatch watch(panel, [&](const QImage& picture) {
        if (firstBlack < 0 && blackPiece(picture)) {
            firstBlack = paints;
            blackPicture = picture;
        }
        ++paints;
    });
    PresenterWindow& window = PresenterWindow::shared();
    for (const PresenterStyle style : {PresenterStyle::sideRight, PresenterStyle::full}) {
        window.enter(*screen, style);
        ASSERT_TRUE(window.isFull());
        ASSERT_TRUE(test::waitUntil([&window] { return !window.isBusy(); }, 10s));
        bool out = false;
        window.exit([&out] { out = true; });
        ASSERT_TRUE(test::waitUntil([&out] { return out; }, 10s));
    }
    // The flights were watched: more pictures than their four end states, however few a loaded
    // machine paints.
    EXPECT_GT(paints, 4);
    if (firstBlack >= 0) {
        const auto saved = std::filesystem::temp_directory_path() / "zelvo-presentador" / "negro.png";
        std::filesystem::create_directories(saved.parent_path());
        blackPicture.save(QString::fromStdString(saved.string()));
        ADD_FAILURE() << "paint " << firstBlack << " of " << paints << " left black on the screen; saved in " << saved;
    }
    PresenterWindow::reset();
    PresenterWindow::setCameraSource(nullptr);
}
