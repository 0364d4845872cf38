#include "presenter/ScreenDrawing.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <signal.h>

using namespace std::chrono_literals;

namespace zelvo {
namespace {

// A plain green window under the overlay, standing for the application the teacher draws over.
class Backdrop : public QWidget {
public:
    Backdrop() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override { QPainter(this).fillRect(rect(), QColor(0, 160, 0)); }
};

class ScreenDrawingIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Translucent windows need a compositor on a bare X server.
        compositor.setProgram(QStringLiteral("xcompmgr"));
        compositor.setArguments({QStringLiteral("-n")});
        compositor.start();
        if (!compositor.waitForStarted(5000)) {
            GTEST_SKIP() << "xcompmgr is not available";
        }
        test::pump(500ms);
    }
    void TearDown() override {
        ScreenDrawing::teardown();
        if (compositor.processId() > 0) {
            ::kill(static_cast<pid_t>(compositor.processId()), SIGTERM);
            compositor.waitForFinished(5000);
        }
    }

    static QImage grabScreen() {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }

    QProcess compositor;
};

TEST_F(ScreenDrawingIntegrationTest, DrawingsShowOverTheAppsAndStayAfterListo) {
    const auto screen = Screens::main();
    ASSERT_TRUE(screen.has_value());
    Backdrop backdrop;
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    ScreenDrawing& d = ScreenDrawing::shared();
    d.tool = ScreenDrawing::Tool::pen;
    d.colorIndex = 0; // red
    d.widthIndex = 2;
    ScreenDrawing::prepare(*screen);
    ASSERT_TRUE(ScreenDrawing::overlayWindowID().has_value());
    EXPECT_NE(*ScreenDrawing::overlayWindowID(), 0u);
    ScreenDrawing::parkPrepared();

    d.startDrawing();
    DrawingView* canvas = d.canvas();
    canvas->mouseDown({300, 400});
    for (int x = 310; x <= 700; x += 10) {
        canvas->mouseDragged({static_cast<double>(x), 400});
    }
    canvas->mouseUp();
    d.finishDrawing();
    ASSERT_TRUE(d.overlay()->isVisible());

    const auto redAt = [](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 200 && c.green() < 120;
    };
    const auto greenAt = [](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.green() > 120 && c.red() < 60;
    };
    QImage shot;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            shot = grabScreen();
            return redAt(shot, 500, 400) && greenAt(shot, 500, 600);
        },
        15s))
        << "the stroke in red over the green window, which shows through the rest of the overlay";
    EXPECT_FALSE(d.palette()->isVisible());
}

} // namespace
} // namespace zelvo
