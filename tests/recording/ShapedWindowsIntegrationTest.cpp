#include "platform/capture/ShareableContent.h"
#include "recording/ScreenRecorder.h"
#include "DesktopFixture.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

// Our own windows without a compositing manager: a panel left out of the picture under a full-screen
// window shaped to a few strokes, and a round bubble recorded on its own. Every recorded pixel outside
// the strokes and the bubble's circle must be the desktop beneath them.
namespace zelvo {
namespace {

using namespace std::chrono_literals;

// A still picture in which every pixel differs from its neighbours: seeded noise over gradients, kept
// away from black and from saturated colours so that neither a black box nor the video's colour
// conversion can pass for it.
QImage noisePicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int r = 150 + 50 * x / width + noise(random);
            const int g = 110 + 70 * y / height + noise(random);
            const int b = 190 - 60 * (x + y) / (width + height) + noise(random);
            row[x] = qRgb(r, g, b);
        }
    }
    return picture;
}

class PictureWindow : public QWidget {
public:
    explicit PictureWindow(QImage picture) : picture_(std::move(picture)) {
        // A desktop window: window managers keep it under every other window.
        setWindowFlags(Qt::FramelessWindowHint);
        setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(0, 0, picture_.width(), picture_.height());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

// A window of one colour; its X shape is set directly, as our panels set theirs.
class ColourWindow : public QWidget {
public:
    ColourWindow(QRect geometry, QColor colour, Qt::WindowFlags flags) : colour_(colour) {
        setWindowFlags(flags | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }

    void setShape(const std::vector<QRect>& parts) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& r : parts) {
            rectangles.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                  static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
        }
        xcb_shape_rectangles(x11->connection(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, static_cast<xcb_window_t>(winId()), 0, 0,
                             static_cast<uint32_t>(rectangles.size()), rectangles.data());
        xcb_flush(x11->connection());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

std::optional<CaptureWindow> findWindow(const ShareableContent& content, const QWidget& widget) {
    for (const CaptureWindow& window : content.windows) {
        if (window.windowID == static_cast<uint32_t>(widget.winId())) {
            return window;
        }
    }
    return std::nullopt;
}

// The capture threads' CPU time so far, in seconds.
double captureCpuSeconds() {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (!name.starts_with("zelvo.capture.x")) {
            continue;
        }
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) {
                ticks += std::stol(field);
            }
        }
        total += static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return total;
}

struct Moment {
    const char* name;
    // Brings the desktop to this moment.
    std::function<void()> enter;
    double seconds;
};

TEST(OwnWindowsX11, RecordedPixelsOutsideStrokesAndBubbleAreTheDesktopBeneath) {
    const int width = 1920;
    const int height = 1080;
    const QImage expected = noisePicture(width, height);
    PictureWindow desktop(expected);
    desktop.show();
    ASSERT_TRUE(test::waitUntil([&] { return desktop.windowHandle() && desktop.windowHandle()->isExposed(); }, 10s));

    // The control bar, whose clock changes all the time.
    test::ChangingWindow bar(QRect(660, 960, 600, 72));
    bar.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect bubbleRect(1560, 640, 264, 264);
    ColourWindow bubble(bubbleRect, QColor(0, 90, 200), Qt::WindowStaysOnTopHint);
    // The drawing overlay: full screen, over the managed panels, shaped to its strokes.
    ColourWindow strokes(QRect(0, 0, width, height), QColor(255, 0, 255),
                         Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    const std::vector<QRect> strokeParts{{400, 300, 300, 12}, {700, 300, 12, 400}, {620, 990, 200, 10}};
    ASSERT_TRUE(test::showAndSettle({&bar, &bubble}));
    {
        // A circle as bands of rectangles, the way a round panel is cut without a compositing manager.
        std::vector<QRect> circle;
        const double r = bubbleRect.width() / 2.0;
        for (int y = 0; y < bubbleRect.height(); ++y) {
            const double dy = y + 0.5 - r;
            const int half = static_cast<int>(std::sqrt(std::max(0.0, r * r - dy * dy)));
            if (half > 0) {
                circle.emplace_back(static_cast<int>(r) - half, y, 2 * half, 1);
            }
        }
        bubble.setShape(circle);
    }
    test::pump(500ms);

    const ShareableContent content = ShareableContent::fetch().result();
    ASSERT_FALSE(content.displays.empty());
    const auto barWindow = findWindow(content, bar);
    const auto bubbleWindow = findWindow(content, bubble);
    ASSERT_TRUE(barWindow && bubbleWindow);
    const ContentFilter filter(content.displays.front(), std::vector<CaptureWindow>{*barWindow, *bubbleWindow});

    test::TempDir folder;
    const auto url = folder.path() / "prueba.mp4";
    auto recorder = ScreenRecorder::create();
    auto started = recorder->start(filter, Size{double(width), double(height)}, 30, false, std::nullopt, url);
    ASSERT_TRUE(test::waitUntil([&] { return started.isFinished(); }, 20s));
    started.waitForFinished();
    auto adding = recorder->addOverlay(0, *bubbleWindow);
    ASSERT_TRUE(test::waitUntil([&] { return adding.isFinished(); }, 20s));
    const Rect bubbleFrame = bubbleWindow->frame;
    recorder->zoom().configure(content.displays.front().frame);
    recorder->zoom().update(Point{10, 10}, {ZoomProcessor::BubbleInfo(bubbleFrame, true, 0, std::nullopt, bubbleFrame, 0)});
    const double cpuBefore = captureCpuSeconds();

    const std::vector<Moment> moments{
        {"antes de dibujar", [] {}, 1.0},
        {"dibujando",
         [&] {
             // Shaped before it is mapped, as the drawing overlay is: never a moment unshaped on screen.
             strokes.winId();
             strokes.setShape(strokeParts);
             strokes.show();
         },
         1.5},
        {"después de Listo", [&] { strokes.setShape({}); }, 1.5},
    };
    for (const Moment& moment : moments) {
        moment.enter();
        test::pump(std::chrono::milliseconds(static_cast<int>(moment.seconds * 1000)));
    }
    const double cpuSeconds = captureCpuSeconds() - cpuBefore;
    auto stopped = recorder->stop();
    ASSERT_TRUE(test::waitUntil([&] { return stopped.isFinished(); }, 30s));

    // Where the picture may differ on purpose, with a margin for the video's blur at sharp edges.
    QImage allowed(width, height, QImage::Format_Grayscale8);
    allowed.fill(0);
    {
        QPainter painter(&allowed);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        for (const QRect& part : strokeParts) {
            painter.drawRect(part.adjusted(-6, -6, 6, 6));
        }
        painter.drawEllipse(bubbleRect.adjusted(-6, -6, 6, 6));
    }

    FILE* decoder = popen(("ffmpeg -v error -i '" + url.string() + "' -f rawvideo -pix_fmt rgb24 -").c_str(), "r");
    ASSERT_NE(decoder, nullptr);
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    int frames = 0;
    double worst = 0;
    std::optional<int> firstWrong;
    bool sawStrokes = false;
    bool bubbleShown = false;
    while (fread(frame.data(), 1, frame.size(), decoder) == frame.size()) {
        int64_t wrong = 0;
        for (int y = 0; y < height; ++y) {
            const auto* want = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            const uchar* mask = allowed.constScanLine(y);
            const uint8_t* got = frame.data() + static_cast<size_t>(y) * width * 3;
            for (int x = 0; x < width; ++x) {
                if (mask[x] != 0) {
                    continue;
                }
                const int diff = std::max({std::abs(got[3 * x] - qRed(want[x])), std::abs(got[3 * x + 1] - qGreen(want[x])),
                                           std::abs(got[3 * x + 2] - qBlue(want[x]))});
                wrong += diff > 64 ? 1 : 0;
            }
        }
        const auto near = [&](QPoint at, QColor colour) {
            const uint8_t* got = frame.data() + (static_cast<size_t>(at.y()) * width + at.x()) * 3;
            return std::abs(got[0] - colour.red()) + std::abs(got[1] - colour.green()) +
                       std::abs(got[2] - colour.blue()) <
                   60;
        };
        sawStrokes = sawStrokes || near(strokeParts[0].center(), QColor(255, 0, 255));
        bubbleShown = near(bubbleRect.center(), QColor(0, 90, 200));
        const double share = static_cast<double>(wrong) / (static_cast<double>(width) * height);
        worst = std::max(worst, share);
        // A few stray pixels can come from the video's compression; a window or a box cannot hide in them.
        if (share > 0.001 && !firstWrong) {
            firstWrong = frames;
            const auto saved = std::filesystem::temp_directory_path() / "zelvo-ventanas-propias";
            std::filesystem::create_directories(saved);
            QImage(frame.data(), width, height, width * 3, QImage::Format_RGB888)
                .save(QString::fromStdString((saved / "grabado.png").string()));
            expected.save(QString::fromStdString((saved / "esperado.png").string()));
            ADD_FAILURE() << "frame " << frames << " (" << frames / 30.0 << " s) differs in " << share * 100
                          << "% of its pixels; saved in " << saved;
        }
        ++frames;
    }
    pclose(decoder);
    EXPECT_GT(frames, 30);
    EXPECT_TRUE(sawStrokes) << "the strokes never reached the video";
    EXPECT_TRUE(bubbleShown) << "the bubble is not in the last frame";
    std::cout << "worst frame: " << worst * 100 << "% wrong pixels; capture CPU "
              << 1000 * cpuSeconds / std::max(1.0, 4.0 * 30) << " ms per frame at 30 fps" << std::endl;
}

} // namespace
} // namespace zelvo
