#include "platform/capture/ShareableContent.h"
#include "recording/ScreenRecorder.h"
#include "DesktopBeneath.h"
#include "DesktopFixture.h"
#include "NoiseDesktop.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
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
#include <cstring>
#include <utility>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

// Our own windows left out of the picture: a panel under a full-screen window that shows only a few
// strokes, and a round bubble recorded on its own (both cut to an X shape without a compositing manager,
// translucent under one), over each kind of desktop beneath them (the window manager and compositing
// manager come from the harness). Every recorded pixel outside the strokes and the bubble's
// circle must be what the screen shows there without our windows.
namespace zelvo {
namespace {

using namespace std::chrono_literals;

// A window of one colour that shows only in some parts, as our round and drawing panels do: without a
// compositing manager cut to them by its X shape (set directly, as our panels set theirs); under one
// translucent, painted only there.
class PartsWindow : public QWidget {
public:
    PartsWindow(QRect geometry, QColor colour, Qt::WindowFlags flags, bool translucent)
        : colour_(colour), translucent_(translucent) {
        setWindowFlags(flags | Qt::FramelessWindowHint);
        setAttribute(translucent ? Qt::WA_TranslucentBackground : Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }

    void setParts(std::vector<QRect> parts) {
        if (translucent_) {
            parts_ = std::move(parts);
            update();
            return;
        }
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
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!translucent_) {
            painter.fillRect(rect(), colour_);
            return;
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        for (const QRect& part : parts_) {
            painter.fillRect(part, colour_);
        }
    }

private:
    QColor colour_;
    bool translucent_;
    std::vector<QRect> parts_;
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

struct Comparison {
    int frames = 0;
    double worst = 0;
    bool sawStrokes = false;
    bool bubbleShown = false;
};

// Every decoded frame against the expected picture outside the allowed parts; the first frame that
// differs is reported and saved with the picture it should have been.
Comparison compareFrames(const std::filesystem::path& url, const QImage& expected, const QImage& allowed,
                         QPoint strokePoint, QPoint bubblePoint, const std::string& label) {
    const int width = expected.width();
    const int height = expected.height();
    Comparison result;
    FILE* decoder = popen(("ffmpeg -v error -i '" + url.string() + "' -f rawvideo -pix_fmt rgb24 -").c_str(), "r");
    if (decoder == nullptr) {
        ADD_FAILURE() << label << ": no decoder";
        return result;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
    bool reported = false;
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
        result.sawStrokes = result.sawStrokes || near(strokePoint, QColor(255, 0, 255));
        result.bubbleShown = near(bubblePoint, QColor(0, 90, 200));
        const double share = static_cast<double>(wrong) / (static_cast<double>(width) * height);
        result.worst = std::max(result.worst, share);
        // A few stray pixels can come from the video's compression; a window or a box cannot hide in them.
        if (share > 0.001 && !reported) {
            reported = true;
            std::string folder = label;
            std::ranges::replace(folder, '/', '-');
            const auto saved = std::filesystem::temp_directory_path() / "zelvo-ventanas-propias" / folder;
            std::filesystem::create_directories(saved);
            QImage(frame.data(), width, height, width * 3, QImage::Format_RGB888)
                .save(QString::fromStdString((saved / "grabado.png").string()));
            expected.save(QString::fromStdString((saved / "esperado.png").string()));
            ADD_FAILURE() << label << ": frame " << result.frames << " (" << result.frames / 30.0 << " s) differs in "
                          << share * 100 << "% of its pixels; saved in " << saved;
        }
        ++result.frames;
    }
    pclose(decoder);
    return result;
}

TEST(OwnWindowsX11, RecordedPixelsOutsideStrokesAndBubbleAreTheDesktopBeneath) {
    const int width = 1920;
    const int height = 1080;
    const QImage noise = test::noisePicture(width, height);
    test::DesktopPictureWindow desktopWindow(noise);
    // Made first, so that without a window manager (where mapping raises nothing) it stays under the rest.
    desktopWindow.winId();

    // The control bar, whose clock changes all the time.
    test::ChangingWindow bar(QRect(660, 960, 600, 72));
    bar.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QRect bubbleRect(1560, 640, 264, 264);
    const bool translucent = test::compositingManagerRuns();
    PartsWindow bubble(bubbleRect, QColor(0, 90, 200), Qt::WindowStaysOnTopHint, translucent);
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
        bubble.winId();
        bubble.setParts(circle);
    }
    // The drawing overlay: full screen, over the managed panels, shaped to its strokes.
    PartsWindow strokes(QRect(0, 0, width, height), QColor(255, 0, 255),
                        Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint, translucent);
    const std::vector<QRect> strokeParts{{400, 300, 300, 12}, {700, 300, 12, 400}, {620, 990, 200, 10}};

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

    const QColor rootColour = test::plainRootColour();
    for (const test::Beneath beneath :
         {test::Beneath::rootPicture, test::Beneath::rootColour, test::Beneath::desktopWindow}) {
        const std::string label = test::combinationName(beneath);
        SCOPED_TRACE(label);
        bar.hide();
        bubble.hide();
        strokes.hide();
        if (beneath == test::Beneath::rootPicture) {
            test::setRootPicture(noise);
        } else {
            test::setRootColour(rootColour);
        }
        if (beneath == test::Beneath::desktopWindow) {
            desktopWindow.show();
            ASSERT_TRUE(test::waitUntil(
                [&] { return desktopWindow.windowHandle() && desktopWindow.windowHandle()->isExposed(); }, 10s));
        } else {
            desktopWindow.hide();
        }
        // What lies beneath our windows is what the screen shows without them.
        const QImage expected = test::settledScreen();
        ASSERT_EQ(expected.size(), QSize(width, height));
        // Where our windows go, the desktop of this case shows (a window another program left open elsewhere
        // is part of what lies beneath).
        const QRgb first = expected.pixel(bar.geometry().topLeft());
        for (const QRect& place : {bar.geometry(), bubbleRect}) {
            if (beneath == test::Beneath::rootColour) {
                bool plain = true;
                for (int y = place.top(); y <= place.bottom(); ++y) {
                    for (int x = place.left(); x <= place.right(); ++x) {
                        plain = plain && expected.pixel(x, y) == first;
                    }
                }
                EXPECT_TRUE(plain) << label << ": the bare desktop is not one colour";
            } else {
                EXPECT_EQ(expected.copy(place), noise.copy(place)) << label << ": the screen does not show the picture";
            }
        }
        if (beneath == test::Beneath::rootColour) {
            std::cout << label << ": the bare desktop shows " << QColor(first).name().toStdString() << std::endl;
        }

        ASSERT_TRUE(test::showAndSettle({&bar, &bubble}));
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
        recorder->zoom().update(Point{10, 10},
                                {ZoomProcessor::BubbleInfo(bubbleFrame, true, 0, std::nullopt, bubbleFrame, 0)});
        const double cpuBefore = captureCpuSeconds();

        const std::vector<Moment> moments{
            {"antes de dibujar", [] {}, 1.0},
            {"dibujando",
             [&] {
                 // Shaped before it is mapped, as the drawing overlay is: never a moment unshaped on screen.
                 strokes.winId();
                 strokes.setParts(strokeParts);
                 strokes.show();
                 // Under load the overlay can paint late; the moment is about the strokes on the screen.
                 EXPECT_TRUE(test::waitUntil(
                     [&] { return test::screenNow().pixel(strokeParts[0].center()) == QColor(255, 0, 255).rgb(); }, 10s))
                     << label << ": the screen never showed the strokes";
             },
             1.5},
            {"después de Listo", [&] { strokes.setParts({}); }, 1.5},
        };
        double seconds = 0;
        for (const Moment& moment : moments) {
            moment.enter();
            test::pump(std::chrono::milliseconds(static_cast<int>(moment.seconds * 1000)));
            seconds += moment.seconds;
        }
        const double cpuSeconds = captureCpuSeconds() - cpuBefore;
        auto stopped = recorder->stop();
        ASSERT_TRUE(test::waitUntil([&] { return stopped.isFinished(); }, 30s));

        const Comparison result =
            compareFrames(url, expected, allowed, strokeParts[0].center(), bubbleRect.center(), label);
        EXPECT_GT(result.frames, 30) << label;
        EXPECT_TRUE(result.sawStrokes) << label << ": the strokes never reached the video";
        EXPECT_TRUE(result.bubbleShown) << label << ": the bubble is not in the last frame";
        std::cout << label << ": worst frame " << result.worst * 100 << "% wrong pixels; capture CPU "
                  << 1000 * cpuSeconds / (seconds * 30) << " ms per frame at 30 fps" << std::endl;
    }
}

} // namespace
} // namespace zelvo
