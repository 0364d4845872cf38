#include "CaptureFixture.h"
#include "DesktopBeneath.h"
#include "TestSupport.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureStream.h"
#include "platform/capture/ScreenshotManager.h"
#include "platform/capture/ShareableContent.h"
#include "platform/capture/x11/RepaintWatch.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/X11ScreenSource.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/core/HostClock.h"
#include "platform/geometry/Screens.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <pulse/simple.h>
#include <xcb/shape.h>

#include <cmath>
#include <csignal>
#include <numbers>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// A frameless top-level window painted in one colour, or, when rounded, a red rounded rectangle on a
// transparent background (a window with an alpha channel).
class PaintedWindow : public QWidget {
public:
    PaintedWindow(QColor color, QRect geometry, bool rounded = false) : color_(color), rounded_(rounded) {
        setWindowFlags(Qt::FramelessWindowHint);
        if (rounded_) {
            setAttribute(Qt::WA_TranslucentBackground);
        }
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!rounded_) {
            painter.fillRect(rect(), color_);
            return;
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawRoundedRect(rect(), 40, 40);
    }

private:
    QColor color_;
    bool rounded_;
};

struct Bgra {
    uint8_t b, g, r, a;
};

Bgra pixelAt(const PixelBuffer& p, int x, int y) {
    const uint8_t* px = p.data() + static_cast<ptrdiff_t>(y) * p.stride() + x * 4;
    return {px[0], px[1], px[2], px[3]};
}

bool isColor(const Bgra& p, int r, int g, int b) {
    return p.r == r && p.g == g && p.b == b;
}

// Whether any pixel of the area, every `step`-th in each direction, has the colour.
bool showsColor(const PixelBuffer& p, QRect area, int step, int r, int g, int b) {
    area &= QRect(0, 0, p.width(), p.height());
    for (int y = area.top(); y <= area.bottom(); y += step) {
        for (int x = area.left(); x <= area.right(); x += step) {
            if (isColor(pixelAt(p, x, y), r, g, b)) {
                return true;
            }
        }
    }
    return false;
}

const CaptureWindow* findWindow(const ShareableContent& content, WId id) {
    for (const CaptureWindow& w : content.windows) {
        if (w.windowID == id) {
            return &w;
        }
    }
    return nullptr;
}

CaptureDisplay firstDisplay() {
    const auto content = test::await(ShareableContent::fetch());
    EXPECT_FALSE(content.displays.empty());
    return content.displays.front();
}

} // namespace

TEST(ShareableContentX11, ListsTheDisplayAndOurWindowsInGlobalPoints) {
    PaintedWindow window(Qt::green, QRect(100, 100, 200, 150));
    ASSERT_TRUE(test::showAndSettle({&window}));

    const ShareableContent content = test::await(ShareableContent::fetch());
    ASSERT_EQ(content.displays.size(), 1u);
    const CaptureDisplay& display = content.displays.front();
    EXPECT_EQ(display.pixelWidth, 1920);
    EXPECT_EQ(display.pixelHeight, 1080);
    EXPECT_EQ(display.frame, Rect(0, 0, 1920, 1080));
    EXPECT_NE(display.displayID, 0u);
    const auto screen = Screens::main();
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(display.displayID, screen->displayID) << "the same number as the screen Qt reports";

    const CaptureWindow* ours = findWindow(content, window.winId());
    ASSERT_NE(ours, nullptr);
    ASSERT_TRUE(ours->owningApplication.has_value());
    EXPECT_EQ(ours->owningApplication->processID, getpid());
    EXPECT_EQ(ours->frame, Rect(100, 1080 - 250, 200, 150)); // y up from the bottom of the screen
    EXPECT_FALSE(content.ownWindows().empty());
    ASSERT_EQ(content.ownApplications().size(), 1u);
}

// A panel left out, and a full-screen overlay left out (the whole picture then comes from the windows
// below it, without reading the display).
TEST(CaptureStreamX11, ExcludedWindowNeverShowsWhileAMovingWindowAndTheCursorDo) {
    for (const QRect& excludedArea : {QRect(800, 300, 300, 300), QRect(0, 0, 1920, 1080)}) {
        SCOPED_TRACE(excludedArea.width());
        PaintedWindow moving(QColor(0, 255, 0), QRect(500, 350, 200, 200));
        PaintedWindow pad(QColor(0, 0, 255), QRect(1400, 700, 200, 200));
        PaintedWindow excluded(QColor(255, 0, 255), excludedArea);
        ASSERT_TRUE(test::showAndSettle({&moving, &pad, &excluded}));

        const ShareableContent content = test::await(ShareableContent::fetch());
        ASSERT_FALSE(content.displays.empty());
        const CaptureWindow* kept = findWindow(content, moving.winId());
        ASSERT_NE(kept, nullptr);
        // Like the recorder: every window of this program is left out except the ones let through.
        const ContentFilter filter(content.displays.front(), content.ownApplications(), {*kept});

        StreamConfiguration configuration;
        configuration.width = 1920;
        configuration.height = 1080;
        configuration.minimumFrameInterval = MediaTime(1, 30);
        configuration.queueDepth = 6;
        configuration.showsCursor = true;

        std::atomic<int> magentaFrames{0};
        std::atomic<bool> greenUnderExcluded{false};
        std::atomic<bool> cursorDrawn{false};
        std::atomic<bool> pointerMoved{false};
        std::mutex positionsMutex;
        std::set<int> greenPositions;
        auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
            if (sample.frameStatus() != FrameStatus::complete) {
                return;
            }
            const PixelBuffer& p = *sample.pixelBuffer();
            magentaFrames += showsColor(p, QRect(0, 0, p.width(), p.height()), 3, 255, 0, 255) ? 1 : 0;
            for (int x = 0; x < p.width(); ++x) {
                if (isColor(pixelAt(p, x, 450), 0, 255, 0)) {
                    std::scoped_lock lock(positionsMutex);
                    greenPositions.insert(x);
                    if (x > 800 && x < 1100) {
                        greenUnderExcluded = true;
                    }
                    break;
                }
            }
            if (pointerMoved) {
                for (int y = 795; y < 830; ++y) {
                    for (int x = 1495; x < 1530; ++x) {
                        if (!isColor(pixelAt(p, x, y), 0, 0, 255)) {
                            cursorDrawn = true;
                        }
                    }
                }
            }
        });
        SerialQueue queue("zelvo.prueba.video");
        probe->queue = &queue;

        CaptureStream stream(filter, configuration);
        stream.addStreamOutput(probe, StreamOutputType::screen, queue);
        test::await(stream.startCapture());
        ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", "1500", "800"}), 0);
        pointerMoved = true;
        // The green window slides under the excluded one and out on the other side, each step waiting for a
        // picture taken after it, however slowly a loaded machine captures.
        for (int step = 0; step < 60; ++step) {
            const int before = probe->complete.load();
            moving.move(500 + step * 12, 350);
            test::waitUntil([&] { return probe->complete.load() > before; }, 10s);
        }
        test::await(stream.stopCapture());
        queue.sync([] {});

        EXPECT_FALSE(probe->wrongQueue);
        EXPECT_GE(probe->complete.load(), 20);
        EXPECT_EQ(magentaFrames.load(), 0);
        EXPECT_TRUE(greenUnderExcluded);
        EXPECT_GE(greenPositions.size(), 10u);
        EXPECT_TRUE(cursorDrawn);
    }
}

TEST(CaptureStreamX11, WindowStreamKeepsAlphaFollowsResizeAndEndsWhenTheWindowGoes) {
    auto window = std::make_unique<PaintedWindow>(QColor(255, 0, 0), QRect(300, 600, 240, 160), true);
    ASSERT_TRUE(test::showAndSettle({window.get()}));
    const ShareableContent content = test::await(ShareableContent::fetch());
    const CaptureWindow* found = findWindow(content, window->winId());
    ASSERT_NE(found, nullptr);

    StreamConfiguration configuration;
    configuration.width = 240;
    configuration.height = 160;
    configuration.minimumFrameInterval = MediaTime(1, 30);
    configuration.showsCursor = false;
    configuration.queueDepth = 3;

    std::mutex mutex;
    PixelBufferRef latest;
    auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        if (sample.frameStatus() == FrameStatus::complete) {
            std::scoped_lock lock(mutex);
            latest = sample.pixelBuffer()->copy();
        }
    });
    auto stopProbe = std::make_shared<test::StopProbe>();
    SerialQueue queue("zelvo.prueba.burbujas");
    CaptureStream stream(ContentFilter(*found), configuration, stopProbe);
    stream.addStreamOutput(probe, StreamOutputType::screen, queue);
    test::await(stream.startCapture());

    const auto latestWithWidth = [&](int width) {
        PixelBufferRef result;
        test::waitUntil(
            [&] {
                std::scoped_lock lock(mutex);
                result = latest && latest->width() == width ? latest : nullptr;
                return result != nullptr;
            },
            20s);
        return result;
    };
    const PixelBufferRef full = latestWithWidth(240);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->height(), 160);
    const Bgra centre = pixelAt(*full, 120, 80);
    EXPECT_TRUE(isColor(centre, 255, 0, 0) && centre.a == 255)
        << int(centre.r) << "," << int(centre.g) << "," << int(centre.b) << "," << int(centre.a);
    EXPECT_EQ(pixelAt(*full, 0, 0).a, 0);
    EXPECT_EQ(pixelAt(*full, 239, 159).a, 0);

    configuration.width = 120;
    configuration.height = 80;
    test::await(stream.updateConfiguration(configuration));
    const PixelBufferRef half = latestWithWidth(120);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->height(), 80);
    EXPECT_EQ(pixelAt(*half, 0, 0).a, 0);
    EXPECT_EQ(pixelAt(*half, 60, 40).a, 255);

    window.reset();
    ASSERT_TRUE(test::waitUntil([&] { return stopProbe->stoppedError().has_value(); }, 20s));
    EXPECT_EQ(stopProbe->stoppedError()->code(), CaptureError::windowGone);
    EXPECT_EQ(stopProbe->stoppedStream, &stream);
    EXPECT_FALSE(stream.isRunning());
}

namespace {

// What a window manager does to a new window: a frame window (no process id of its own) at the root,
// the application's window reparented into it, and WM_STATE set on the application's window.
class FakeFrame {
public:
    FakeFrame(WId client, QRect frame, QPoint offset) : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        frame_ = xcb_generate_id(connection_);
        const uint32_t values[] = {0x808080u, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, frame_, screen->root,
                          static_cast<int16_t>(frame.x()), static_cast<int16_t>(frame.y()),
                          static_cast<uint16_t>(frame.width()), static_cast<uint16_t>(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, frame_);
        const auto window = static_cast<xcb_window_t>(client);
        xcb_reparent_window(connection_, window, frame_, static_cast<int16_t>(offset.x()),
                            static_cast<int16_t>(offset.y()));
        const char* name = "WM_STATE";
        x11::Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, 8, name), nullptr));
        const uint32_t state[] = {1, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 2, state);
        xcb_map_window(connection_, window);
        x11::Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~FakeFrame() {
        xcb_destroy_window(connection_, frame_);
        xcb_disconnect(connection_);
    }
    FakeFrame(const FakeFrame&) = delete;
    FakeFrame& operator=(const FakeFrame&) = delete;

    void move(QPoint to) {
        const uint32_t values[] = {static_cast<uint32_t>(to.x()), static_cast<uint32_t>(to.y())};
        xcb_configure_window(connection_, frame_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t frame_;
};

} // namespace

TEST(CaptureStreamX11, WindowsInsideAWindowManagerFrameAreFoundCapturedAndExcludedWhole) {
    auto window = std::make_unique<PaintedWindow>(QColor(255, 0, 0), QRect(1210, 130, 240, 160), true);
    ASSERT_TRUE(test::showAndSettle({window.get()}));
    FakeFrame frame(window->winId(), QRect(1200, 100, 260, 200), QPoint(10, 30));
    test::pump(400ms);

    const ShareableContent content = test::await(ShareableContent::fetch());
    const CaptureWindow* found = findWindow(content, window->winId());
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->owningApplication.has_value());
    EXPECT_EQ(found->owningApplication->processID, getpid());
    EXPECT_EQ(found->frame, Rect(1210, 1080 - 290, 240, 160));

    StreamConfiguration configuration;
    configuration.minimumFrameInterval = MediaTime(1, 30);
    configuration.showsCursor = false;
    std::mutex mutex;
    PixelBufferRef own;
    PixelBufferRef screen;
    auto windowProbe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        std::scoped_lock lock(mutex);
        own = sample.pixelBuffer()->copy();
    });
    auto screenProbe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        std::scoped_lock lock(mutex);
        screen = sample.pixelBuffer()->copy();
    });
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream windowStream(ContentFilter(*found), configuration);
    windowStream.addStreamOutput(windowProbe, StreamOutputType::screen, queue);
    CaptureStream displayStream(ContentFilter(content.displays.front(), content.ownApplications(), {}),
                                configuration);
    displayStream.addStreamOutput(screenProbe, StreamOutputType::screen, queue);
    test::await(windowStream.startCapture());
    test::await(displayStream.startCapture());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::scoped_lock lock(mutex);
            return own && screen;
        },
        30s));
    test::await(windowStream.stopCapture());
    test::await(displayStream.stopCapture());
    queue.sync([] {});

    ASSERT_EQ(own->width(), 240);
    EXPECT_EQ(pixelAt(*own, 0, 0).a, 0);
    EXPECT_TRUE(isColor(pixelAt(*own, 120, 80), 255, 0, 0));
    // The whole frame is left out of the display picture, its grey border as well as the red window.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1205, 105}, {1330, 210}, {1455, 295}}) {
        const Bgra p = pixelAt(*screen, x, y);
        EXPECT_FALSE(isColor(p, 128, 128, 128) || isColor(p, 255, 0, 0)) << x << "," << y;
    }
}

TEST(CaptureStreamX11, ExcludedWindowStaysOutWhileItMoves) {
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "inside a frame" : "frameless");
        PaintedWindow excluded(QColor(255, 0, 255), QRect(210, 330, 280, 170));
        ASSERT_TRUE(test::showAndSettle({&excluded}));
        std::optional<FakeFrame> frame;
        if (framed) {
            frame.emplace(excluded.winId(), QRect(200, 300, 300, 210), QPoint(10, 30));
            test::pump(400ms);
        }
        const ContentFilter filter(firstDisplay(), test::await(ShareableContent::fetch()).ownApplications(), {});
        StreamConfiguration configuration;
        configuration.minimumFrameInterval = MediaTime(1, 30);
        configuration.showsCursor = false;

        std::atomic<int> complete{0};
        std::atomic<int> shown{0};
        auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
            if (sample.frameStatus() != FrameStatus::complete) {
                return;
            }
            ++complete;
            const PixelBuffer& p = *sample.pixelBuffer();
            for (int y = 0; y < p.height(); y += 3) {
                for (int x = 0; x < p.width(); x += 3) {
                    const Bgra px = pixelAt(p, x, y);
                    if (isColor(px, 255, 0, 255) || isColor(px, 128, 128, 128)) {
                        ++shown;
                        return;
                    }
                }
            }
        });
        SerialQueue queue("zelvo.prueba.video");
        CaptureStream stream(filter, configuration);
        stream.addStreamOutput(probe, StreamOutputType::screen, queue);
        test::await(stream.startCapture());
        // 40 moves at least, and more on a machine too busy to have captured 10 frames by then.
        for (int step = 1; step <= 40 || (complete < 10 && step <= 400); ++step) {
            const QPoint to(200 + (step % 40) * 30, 300 + (step % 40) * 5);
            if (frame) {
                frame->move(to);
            } else {
                excluded.move(to + QPoint(10, 30));
            }
            test::pump(50ms);
        }
        test::await(stream.stopCapture());
        queue.sync([] {});

        // The list follows every move, also one that lands between reading the list and the grab.
        EXPECT_GE(complete.load(), 10);
        EXPECT_EQ(shown.load(), 0) << "of " << complete.load() << " frames";
    }
}

namespace {

// An override-redirect top-level window on its own connection, with the given background attribute
// (XCB_CW_BACK_PIXEL or XCB_CW_BACK_PIXMAP) and value.
xcb_window_t makeRawWindow(xcb_connection_t* connection, QRect geometry, uint32_t background, uint32_t value) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t attributes[] = {value, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(geometry.x()),
                      static_cast<int16_t>(geometry.y()), static_cast<uint16_t>(geometry.width()),
                      static_cast<uint16_t>(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      background | XCB_CW_OVERRIDE_REDIRECT, attributes);
    return window;
}

// A window of this process, as the toolkit's windows name it (_NET_WM_PID), of one colour, mapped and
// unmapped from any thread: its own connection waits for each change to be done. Not `ours`, it stands for
// another program's window.
class OwnRawWindow {
public:
    OwnRawWindow(QRect geometry, uint32_t rgb, bool ours = true) {
        connection_ = xcb_connect(nullptr, nullptr);
        window_ = makeRawWindow(connection_, geometry, XCB_CW_BACK_PIXEL, rgb);
        if (!ours) {
            return;
        }
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr);
        const uint32_t pid = static_cast<uint32_t>(getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        free(atom);
        sync();
    }
    ~OwnRawWindow() { xcb_disconnect(connection_); }

    void setMapped(bool mapped) {
        if (mapped) {
            xcb_map_window(connection_, window_);
        } else {
            xcb_unmap_window(connection_, window_);
        }
        sync();
    }

private:
    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

} // namespace

// A panel of ours shown after the capture read its window list and before it grabbed the picture (the
// server has mapped and painted it by then) still stays out of that frame.
TEST(CaptureStreamX11, OwnWindowMappedBetweenTheWindowListAndTheGrabStaysOut) {
    PaintedWindow listed(QColor(0, 0, 255), QRect(100, 100, 200, 200));
    ASSERT_TRUE(test::showAndSettle({&listed}));
    OwnRawWindow late(QRect(600, 300, 400, 300), 0xFF00FFu);
    const ContentFilter filter(firstDisplay(), test::await(ShareableContent::fetch()).ownApplications(), {});
    StreamConfiguration configuration;
    configuration.minimumFrameInterval = MediaTime(1, 30);
    configuration.showsCursor = false;

    // Each frame's grab maps the window if it is unmapped and unmaps it otherwise: every second frame is
    // grabbed right after a map the list has not seen.
    std::atomic<int> maps{0};
    bool mapped = false;
    x11::X11ScreenSource::grabHook() = [&] {
        mapped = !mapped;
        late.setMapped(mapped);
        maps += mapped ? 1 : 0;
    };
    std::atomic<int> shown{0};
    auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        if (sample.frameStatus() != FrameStatus::complete) {
            return;
        }
        const PixelBuffer& p = *sample.pixelBuffer();
        shown += isColor(pixelAt(p, 800, 450), 255, 0, 255) ? 1 : 0;
    });
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(filter, configuration);
    stream.addStreamOutput(probe, StreamOutputType::screen, queue);
    test::await(stream.startCapture());
    EXPECT_TRUE(test::waitUntil([&] { return maps >= 20; }, 30s));
    test::await(stream.stopCapture());
    x11::X11ScreenSource::grabHook() = nullptr;
    queue.sync([] {});

    EXPECT_GE(probe->complete.load(), 20);
    EXPECT_EQ(shown.load(), 0) << "of " << probe->complete.load() << " frames, " << maps.load() << " maps";
}

namespace {

// A window of another X client, without a background, that paints itself in one colour when told and
// never on Expose: what the server leaves in a part it exposes stays there until paint().
class SilentWindow {
public:
    SilentWindow(QRect geometry, uint32_t rgb) : geometry_(geometry) {
        connection_ = xcb_connect(nullptr, nullptr);
        window_ = makeRawWindow(connection_, geometry, XCB_CW_BACK_PIXMAP, XCB_BACK_PIXMAP_NONE);
        gc_ = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc_, window_, XCB_GC_FOREGROUND, &rgb);
        xcb_map_window(connection_, window_);
        paint();
    }
    ~SilentWindow() { xcb_disconnect(connection_); }

    uint32_t id() const { return window_; }

    void shapeToNothing() {
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window_,
                             0, 0, 0, nullptr);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    void paint() {
        const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(geometry_.width()),
                                  static_cast<uint16_t>(geometry_.height())};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &all);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    QRect geometry_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
};

bool isBlack(const Bgra& p) {
    return isColor(p, 0, 0, 0);
}

} // namespace

// A window of another program that goes from beneath a panel of ours after the capture read its window list
// and before it grabbed the picture (the board's mirror as it closes) has no pixels left to paint ours over
// with: ours still stays out of that frame.
TEST(CaptureStreamX11, OwnWindowStaysOutWhenTheWindowBeneathItGoesBetweenTheListAndTheGrab) {
    PaintedWindow listed(QColor(0, 0, 255), QRect(100, 100, 200, 200));
    ASSERT_TRUE(test::showAndSettle({&listed}));
    OwnRawWindow beneath(QRect(400, 200, 1000, 600), 0x00C000u, false);
    OwnRawWindow ours(QRect(600, 300, 400, 300), 0xFF00FFu);
    beneath.setMapped(true);
    ours.setMapped(true);
    const ContentFilter filter(firstDisplay(), test::await(ShareableContent::fetch()).ownApplications(), {});
    StreamConfiguration configuration;
    configuration.minimumFrameInterval = MediaTime(1, 30);
    configuration.showsCursor = false;

    // The window beneath goes right before a grab, after the list has seen it mapped and painted for a while
    // (a window just mapped is not yet trusted to hold its picture), and comes back at the next.
    // A small window of another program paints all the time, so that there is always a next frame.
    SilentWindow ticker(QRect(40, 900, 40, 40), 0x808080u);
    std::atomic<bool> ticking{true};
    std::thread painter([&] {
        while (ticking) {
            ticker.paint();
            std::this_thread::sleep_for(10ms);
        }
    });
    std::atomic<int> gone{0};
    bool mapped = true;
    int framesMapped = 0;
    x11::X11ScreenSource::grabHook() = [&] {
        if (!mapped) {
            beneath.setMapped(mapped = true);
            framesMapped = 0;
        } else if (++framesMapped > 40) {
            beneath.setMapped(mapped = false);
            ++gone;
        }
    };
    std::atomic<int> shown{0};
    auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        if (sample.frameStatus() != FrameStatus::complete) {
            return;
        }
        shown += isColor(pixelAt(*sample.pixelBuffer(), 800, 450), 255, 0, 255) ? 1 : 0;
    });
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(filter, configuration);
    stream.addStreamOutput(probe, StreamOutputType::screen, queue);
    test::await(stream.startCapture());
    EXPECT_TRUE(test::waitUntil([&] { return gone >= 5; }, 60s));
    test::await(stream.stopCapture());
    x11::X11ScreenSource::grabHook() = nullptr;
    ticking = false;
    painter.join();
    queue.sync([] {});

    EXPECT_GE(probe->complete.load(), 20);
    EXPECT_EQ(shown.load(), 0) << "of " << probe->complete.load() << " frames, " << gone.load() << " times gone";
}

// At a capture's start, parts of kept windows that a left-out window hid are followed until their client
// paints them again. A window shaped to nothing (the drawing overlay before any stroke) shows nothing
// there and gets no request to paint: it is not waited for.
TEST(CaptureStreamX11, AWindowShapedToNothingHasNoPartToRepaint) {
    SilentWindow empty(QRect(100, 100, 400, 300), 0x00FF00u);
    empty.shapeToNothing();
    SilentWindow plain(QRect(700, 100, 400, 300), 0x0000FFu);
    SilentWindow over(QRect(50, 50, 1200, 500), 0xFF0000u);
    const auto connection = x11::XcbConnection::open();
    const std::vector<x11::NativeWindow> windows = x11::readWindows(*connection);
    std::vector<bool> excluded;
    for (const x11::NativeWindow& window : windows) {
        excluded.push_back(window.client == over.id() || window.frame == over.id());
    }
    x11::RepaintWatch watch;
    watch.start(*connection, windows, excluded, {0, 0, 1920, 1080});
    const auto unpainted = watch.unpainted(windows);
    int seen = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].client == empty.id() || windows[i].frame == empty.id()) {
            EXPECT_TRUE(unpainted[i].empty()) << "the empty window is waited for";
            ++seen;
        } else if (windows[i].client == plain.id() || windows[i].frame == plain.id()) {
            EXPECT_FALSE(unpainted[i].empty()) << "the window beneath is not followed";
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2);
    watch.stop(*connection);
}

// Each capture redirects the windows anew: until a window's client paints again the part an excluded
// window hid, its pixmap holds the excluded window's picture there. A client that repaints shows, one
// that does not leaves that part black, and neither lets the excluded window through.
TEST(ScreenshotManagerX11, TakesOneScaledPictureWithoutTheExcludedWindows) {
    for (const bool repaints : {true, false}) {
        SCOPED_TRACE(repaints ? "a window that repaints" : "a window that never repaints");
        std::optional<PaintedWindow> painted;
        std::optional<SilentWindow> silent;
        if (repaints) {
            painted.emplace(Qt::white, QRect(0, 0, 1920, 1080));
            ASSERT_TRUE(test::showAndSettle({&*painted}));
        } else {
            silent.emplace(QRect(0, 0, 1920, 1080), 0xFFFFFFu);
        }
        PaintedWindow hidden(QColor(255, 0, 255), QRect(640, 360, 640, 360));
        ASSERT_TRUE(test::showAndSettle({&hidden}));
        const ShareableContent content = test::await(ShareableContent::fetch());
        std::vector<CaptureWindow> kept;
        if (painted) {
            const CaptureWindow* white = findWindow(content, painted->winId());
            ASSERT_NE(white, nullptr);
            kept.push_back(*white);
        }
        StreamConfiguration configuration;
        configuration.width = 640;
        configuration.height = 360;
        configuration.showsCursor = false;
        const PixelBufferRef picture = test::await(ScreenshotManager::captureImage(
            ContentFilter(content.displays.front(), content.ownApplications(), kept), configuration));
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->width(), 640);
        const Bgra centre = pixelAt(*picture, 320, 180);
        EXPECT_FALSE(isColor(centre, 255, 0, 255)) << "the excluded window shows";
        if (repaints) {
            // Black only if the client repainted later than the capture waits for it.
            EXPECT_TRUE(isColor(centre, 255, 255, 255) || isBlack(centre))
                << "the white window shows through";
        } else {
            EXPECT_TRUE(isBlack(centre));
        }
        EXPECT_TRUE(isColor(pixelAt(*picture, 10, 10), 255, 255, 255));
    }
}

namespace {

// A full-screen window with an alpha channel, transparent but for one square, over everything: like the
// drawing overlay, mapped empty for a whole recording and kept in the picture.
class ClearOverlay : public QWidget {
public:
    ClearOverlay(QRect square, QColor colour) : square_(square), colour_(colour) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(0, 0, 1920, 1080);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.fillRect(square_, colour_);
    }

private:
    QRect square_;
    QColor colour_;
};

} // namespace

// A compositing manager paints a root without a picture its own way (xcompmgr: grey, whatever the root's
// background). Under a panel left out of the picture, the picture shows the bare desktop in the colour the
// screen shows it, also while a kept full-screen window with an alpha channel lies over everything and
// paints where the bare desktop is looked at first: the middle of the largest part the panel leaves.
TEST(ScreenshotManagerX11, PaintsAPlainRootUnderALeftOutPanelAsTheCompositingManagerShowsIt) {
    if (!test::compositingManagerRuns()) {
        GTEST_SKIP() << "needs a compositing manager (tests/harness/env --compositor)";
    }
    test::setRootColour(test::plainRootColour());
    ClearOverlay overlay(QRect(940, 380, 40, 40), QColor(255, 0, 255));
    ASSERT_TRUE(test::showAndSettle({&overlay}));
    const QPoint under(300, 875);
    const QRgb bare = test::settledScreen().pixel(under);
    PaintedWindow panel(Qt::white, QRect(100, 800, 400, 150));
    ASSERT_TRUE(test::showAndSettle({&panel}));
    ASSERT_TRUE(test::waitUntil([&] { return test::screenNow().pixel(under) == qRgb(255, 255, 255); }, 10s));

    const ShareableContent content = test::await(ShareableContent::fetch());
    const CaptureWindow* kept = findWindow(content, overlay.winId());
    ASSERT_NE(kept, nullptr);
    StreamConfiguration configuration;
    configuration.width = 1920;
    configuration.height = 1080;
    configuration.showsCursor = false;
    const PixelBufferRef picture = test::await(ScreenshotManager::captureImage(
        ContentFilter(content.displays.front(), content.ownApplications(), {*kept}), configuration));
    ASSERT_NE(picture, nullptr);
    const Bgra seen = pixelAt(*picture, under.x(), under.y());
    EXPECT_TRUE(isColor(seen, qRed(bare), qGreen(bare), qBlue(bare)))
        << "the bare desktop shows " << QColor(bare).name().toStdString() << ", the picture "
        << QColor(seen.r, seen.g, seen.b).name().toStdString();
    EXPECT_TRUE(isColor(pixelAt(*picture, 950, 390), 255, 0, 255)) << "the kept overlay is missing";
}

namespace {

// The harness's compositing manager, when it runs one (tests/harness/env --compositor).
std::optional<pid_t> harnessCompositingManager() {
    const QByteArray pid = qgetenv("ZELVO_TEST_COMPOSITOR_PID");
    if (!test::compositingManagerRuns() || pid.isEmpty()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid.toInt());
}

// Stops the harness's compositing manager until destroyed: a manager that falls behind on a busy machine.
class StoppedCompositingManager {
public:
    explicit StoppedCompositingManager(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~StoppedCompositingManager() { kill(pid_, SIGCONT); }
    StoppedCompositingManager(const StoppedCompositingManager&) = delete;
    StoppedCompositingManager& operator=(const StoppedCompositingManager&) = delete;

private:
    pid_t pid_;
};

} // namespace

// While the compositing manager lags, the screen still shows one of our windows where it was before it
// shrank, moved or went, also when that was before the capture began: that place stays out of the picture,
// showing what lies there, until the manager paints it again.
TEST(CaptureStreamX11, AWindowOfOursStaysOutOfWhereItWasWhileTheCompositingManagerLags) {
    const std::optional<pid_t> manager = harnessCompositingManager();
    if (!manager) {
        GTEST_SKIP() << "needs the harness's compositing manager (tests/harness/env --compositor)";
    }
    const struct {
        const char* name;
        bool beforeTheCapture;
        std::function<void(QWidget&)> change;
    } changes[] = {
        {"shrinks", false, [](QWidget& w) { w.setGeometry(860, 480, 200, 120); }},
        {"moves", false, [](QWidget& w) { w.move(200, 800); }},
        {"hides", false, [](QWidget& w) { w.hide(); }},
        {"hides before the capture", true, [](QWidget& w) { w.hide(); }},
    };
    const QPoint end(720, 540); // inside the window before the change, outside it after
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        PaintedWindow below(QColor(0, 0, 255), QRect(600, 400, 720, 280));
        PaintedWindow ours(QColor(255, 0, 255), QRect(700, 480, 520, 120));
        ASSERT_TRUE(test::showAndSettle({&below, &ours}));
        ASSERT_TRUE(test::waitUntil([&] { return test::screenNow().pixel(end) == qRgb(255, 0, 255); }, 10s));
        const ShareableContent content = test::await(ShareableContent::fetch());
        const CaptureWindow* kept = findWindow(content, below.winId());
        ASSERT_NE(kept, nullptr);
        StreamConfiguration configuration;
        configuration.width = 1920;
        configuration.height = 1080;
        configuration.minimumFrameInterval = MediaTime(1, 30);
        configuration.showsCursor = false;

        std::atomic<int> withOurs{0};
        std::atomic<QRgb> atTheEnd{0};
        auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
            if (sample.frameStatus() != FrameStatus::complete) {
                return;
            }
            const PixelBuffer& p = *sample.pixelBuffer();
            withOurs += showsColor(p, QRect(150, 400, 1250, 600), 2, 255, 0, 255) ? 1 : 0;
            const Bgra px = pixelAt(p, end.x(), end.y());
            atTheEnd = qRgb(px.r, px.g, px.b);
        });
        SerialQueue queue("zelvo.prueba.video");
        CaptureStream stream(ContentFilter(content.displays.front(), content.ownApplications(), {*kept}),
                             configuration);
        stream.addStreamOutput(probe, StreamOutputType::screen, queue);
        {
            std::optional<StoppedCompositingManager> stopped;
            if (change.beforeTheCapture) {
                stopped.emplace(*manager);
                change.change(ours);
                test::pump(300ms);
            }
            test::await(stream.startCapture());
            ASSERT_TRUE(test::waitUntil([&] { return probe->complete.load() >= 1; }, 10s));
            if (!stopped) {
                stopped.emplace(*manager);
                const int before = probe->complete.load();
                change.change(ours);
                // The change makes a new picture at once; the manager shows nothing new until it runs again.
                EXPECT_TRUE(test::waitUntil([&] { return probe->complete.load() > before; }, 10s));
                test::pump(300ms);
            }
            EXPECT_EQ(test::screenNow().pixel(end), qRgb(255, 0, 255)) << "the manager painted while stopped";
            EXPECT_EQ(atTheEnd.load(), qRgb(0, 0, 255));
        }
        // Running again, the manager paints the place anew; pictures from then on read it from the screen.
        EXPECT_TRUE(test::waitUntil([&] { return test::screenNow().pixel(end) == qRgb(0, 0, 255); }, 10s));
        test::pump(300ms);
        test::await(stream.stopCapture());
        queue.sync([] {});
        EXPECT_EQ(withOurs.load(), 0) << "of " << probe->complete.load() << " pictures";
        EXPECT_EQ(atTheEnd.load(), qRgb(0, 0, 255));
    }
}

// A capture that starts while the compositing manager lags, over a root without a picture: the manager's
// screen still shows one of our windows, gone, over most of the bare desktop. Under our panel and where that
// window was, the picture shows the desktop's colour, not the window's.
TEST(CaptureStreamX11, TheBareDesktopKeepsItsColourUnderOurWindowsWhileTheCompositingManagerLags) {
    const std::optional<pid_t> manager = harnessCompositingManager();
    if (!manager) {
        GTEST_SKIP() << "needs the harness's compositing manager (tests/harness/env --compositor)";
    }
    test::setRootColour(test::plainRootColour());
    const QPoint underPanel(250, 150);
    const QPoint whereItWas(960, 700);
    const QRgb bare = test::settledScreen().pixel(underPanel);
    PaintedWindow panel(Qt::white, QRect(100, 100, 300, 100));
    PaintedWindow gone(QColor(255, 0, 255), QRect(0, 300, 1920, 780));
    ASSERT_TRUE(test::showAndSettle({&panel, &gone}));
    ASSERT_TRUE(test::waitUntil([&] { return test::screenNow().pixel(whereItWas) == qRgb(255, 0, 255); }, 10s));
    const ShareableContent content = test::await(ShareableContent::fetch());
    StreamConfiguration configuration;
    configuration.width = 1920;
    configuration.height = 1080;
    configuration.minimumFrameInterval = MediaTime(1, 30);
    configuration.showsCursor = false;
    std::atomic<QRgb> seenUnderPanel{0};
    std::atomic<QRgb> seenWhereItWas{0};
    auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        if (sample.frameStatus() != FrameStatus::complete) {
            return;
        }
        const Bgra under = pixelAt(*sample.pixelBuffer(), underPanel.x(), underPanel.y());
        const Bgra was = pixelAt(*sample.pixelBuffer(), whereItWas.x(), whereItWas.y());
        seenUnderPanel = qRgb(under.r, under.g, under.b);
        seenWhereItWas = qRgb(was.r, was.g, was.b);
    });
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(ContentFilter(content.displays.front(), content.ownApplications(), {}), configuration);
    stream.addStreamOutput(probe, StreamOutputType::screen, queue);
    {
        const StoppedCompositingManager stopped(*manager);
        gone.hide();
        test::pump(300ms);
        test::await(stream.startCapture());
        ASSERT_TRUE(test::waitUntil([&] { return probe->complete.load() >= 1; }, 10s));
        test::pump(300ms);
        queue.sync([] {});
        EXPECT_EQ(test::screenNow().pixel(whereItWas), qRgb(255, 0, 255)) << "the manager painted while stopped";
        const auto named = [](QRgb colour) { return QColor(colour).name().toStdString(); };
        EXPECT_EQ(named(seenUnderPanel.load()), named(bare)) << "under our panel";
        EXPECT_EQ(named(seenWhereItWas.load()), named(bare)) << "where our window was";
    }
    test::await(stream.stopCapture());
    queue.sync([] {});
}

// The display with the window below an excluded one, and the window alone; away from the corner of the
// screen, so that the repaint is placed where the window is.
TEST(CaptureStreamX11, FirstFramesShowNoExcludedWindowThroughAWindowNotYetRepainted) {
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "the window alone" : "the display");
        SilentWindow white(QRect(960, 540, 960, 540), 0xFFFFFFu);
        PaintedWindow hidden(QColor(255, 0, 255), QRect(1200, 700, 480, 240));
        ASSERT_TRUE(test::showAndSettle({&hidden}));
        StreamConfiguration configuration;
        configuration.width = 960;
        configuration.height = 540;
        configuration.minimumFrameInterval = MediaTime(1, 30);
        configuration.showsCursor = false;
        // The middle of the part the magenta window hides, in the picture.
        const QPoint middle = alone ? QPoint(480, 280) : QPoint(720, 410);
        std::atomic<int> magentaFrames{0};
        std::atomic<int> firstMiddle{-1}; // 0 black, 1 white, 2 anything else
        std::atomic<bool> whiteMiddle{false};
        auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
            if (sample.frameStatus() != FrameStatus::complete) {
                return;
            }
            const PixelBuffer& p = *sample.pixelBuffer();
            magentaFrames += showsColor(p, QRect(0, 0, p.width(), p.height()), 3, 255, 0, 255) ? 1 : 0;
            const Bgra centre = pixelAt(p, middle.x(), middle.y());
            const int kind = isBlack(centre) ? 0 : isColor(centre, 255, 255, 255) ? 1 : 2;
            int none = -1;
            firstMiddle.compare_exchange_strong(none, kind);
            whiteMiddle = whiteMiddle || kind == 1;
        });
        CaptureWindow window;
        window.windowID = white.id();
        const ContentFilter filter =
            alone
                ? ContentFilter(window)
                : ContentFilter(firstDisplay(), test::await(ShareableContent::fetch()).ownApplications(), {});
        SerialQueue queue("zelvo.prueba.video");
        CaptureStream stream(filter, configuration);
        stream.addStreamOutput(probe, StreamOutputType::screen, queue);
        test::await(stream.startCapture());
        ASSERT_TRUE(test::waitUntil([&] { return probe->complete > 0; }, 10s));
        // Once the client paints, the part is its own again and a new picture shows it.
        white.paint();
        EXPECT_TRUE(test::waitUntil([&] { return whiteMiddle.load(); }, 10s));
        test::await(stream.stopCapture());
        queue.sync([] {});

        EXPECT_EQ(magentaFrames.load(), 0);
        EXPECT_EQ(firstMiddle.load(), 0);
    }
}

TEST(CaptureStreamX11, StillScreenGivesIdleFramesAfterTheFirstPicture) {
    test::pump(300ms);
    StreamConfiguration configuration;
    configuration.minimumFrameInterval = MediaTime(1, 30);
    std::atomic<int> first{-1};
    auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        if (first == -1) {
            first = static_cast<int>(*sample.frameStatus());
        }
    });
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(ContentFilter(firstDisplay(), std::vector<CaptureWindow>{}), configuration);
    stream.addStreamOutput(probe, StreamOutputType::screen, queue);
    test::await(stream.startCapture());
    ASSERT_TRUE(test::waitUntil([&] { return probe->complete > 0; }, 20s));
    test::pump(300ms);
    queue.sync([] {});
    const int completeBefore = probe->complete;
    const int idleBefore = probe->idle;
    test::pump(1500ms);
    test::await(stream.stopCapture());
    queue.sync([] {});
    EXPECT_EQ(first.load(), static_cast<int>(FrameStatus::complete));
    EXPECT_EQ(probe->complete.load(), completeBefore);
    EXPECT_GE(probe->idle.load() - idleBefore, 20);
}

TEST(CaptureStreamX11, ScalesToTheOutputSizeAndConvertsToVideoRangeNV12) {
    // Full-screen white behind a red square: after halving, the square sits at (400, 200) in the output.
    PaintedWindow white(Qt::white, QRect(0, 0, 1920, 1080));
    PaintedWindow red(QColor(255, 0, 0), QRect(800, 400, 200, 200));
    ASSERT_TRUE(test::showAndSettle({&white, &red}));
    StreamConfiguration configuration;
    configuration.width = 960;
    configuration.height = 540;
    configuration.pixelFormat = PixelFormat::nv12;
    configuration.showsCursor = false;
    std::mutex mutex;
    PixelBufferRef picture;
    auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        if (sample.frameStatus() == FrameStatus::complete) {
            std::scoped_lock lock(mutex);
            picture = sample.pixelBuffer()->copy();
        }
    });
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(ContentFilter(firstDisplay(), std::vector<CaptureWindow>{}), configuration);
    stream.addStreamOutput(probe, StreamOutputType::screen, queue);
    test::await(stream.startCapture());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::scoped_lock lock(mutex);
            return picture != nullptr;
        },
        20s));
    test::await(stream.stopCapture());
    queue.sync([] {});

    ASSERT_EQ(picture->format(), PixelFormat::nv12);
    ASSERT_EQ(picture->width(), 960);
    ASSERT_EQ(picture->height(), 540);
    const auto luma = [&](int x, int y) { return int(picture->data(0)[y * picture->stride(0) + x]); };
    const auto chroma = [&](int x, int y, int k) {
        return int(picture->data(1)[(y / 2) * picture->stride(1) + (x / 2) * 2 + k]);
    };
    EXPECT_NEAR(luma(100, 100), 235, 2); // white, video range
    EXPECT_NEAR(chroma(100, 100, 0), 128, 2);
    EXPECT_NEAR(chroma(100, 100, 1), 128, 2);
    // BT.709 red: Y 63, Cb 102, Cr 240.
    EXPECT_NEAR(luma(450, 250), 63, 3);
    EXPECT_NEAR(chroma(450, 250, 0), 102, 3);
    EXPECT_NEAR(chroma(450, 250, 1), 240, 3);
}

namespace {

// A second, private X server that a test may kill. Its display is ":N".
class OwnXServer {
public:
    OwnXServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "+extension",
                   "Composite", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number and the newline separately; closing early would make it quit.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~OwnXServer() { kill(); }
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

} // namespace

TEST(CaptureStreamX11, LostDisplayEndsTheStreamWithAnError) {
    OwnXServer server;
    ASSERT_FALSE(server.display().empty());
    const std::string harnessDisplay = std::getenv("DISPLAY");
    setenv("DISPLAY", server.display().c_str(), 1);
    // A loaded machine may take a moment before the new server accepts connections.
    ShareableContent content;
    std::string lastError;
    const bool fetched = test::waitUntil(
        [&] {
            try {
                content = test::await(ShareableContent::fetch());
                return true;
            } catch (const Error& error) {
                lastError = error.logText();
                return false;
            }
        },
        10s);
    if (!fetched) {
        setenv("DISPLAY", harnessDisplay.c_str(), 1);
        FAIL() << lastError;
    }
    ASSERT_FALSE(content.displays.empty());
    EXPECT_EQ(content.displays.front().pixelWidth, 640);

    auto probe = std::make_shared<test::SampleProbe>();
    auto stopProbe = std::make_shared<test::StopProbe>();
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(ContentFilter(content.displays.front(), std::vector<CaptureWindow>{}),
                         StreamConfiguration{}, stopProbe);
    stream.addStreamOutput(probe, StreamOutputType::screen, queue);
    test::await(stream.startCapture());
    setenv("DISPLAY", harnessDisplay.c_str(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return probe->complete > 0; }, 20s));

    server.kill();
    ASSERT_TRUE(test::waitUntil([&] { return stopProbe->stoppedError().has_value(); }, 20s));
    EXPECT_EQ(stopProbe->stoppedError()->code(), CaptureError::displayLost);
    EXPECT_FALSE(stream.isRunning());
}

namespace {

// A 16-bit stereo WAV file of a sine tone, after `silence` seconds of silence.
void writeTone(const QString& path, double frequency, double seconds, double silence = 0) {
    const int rate = 48000;
    const auto quiet = static_cast<uint32_t>(silence * rate);
    const auto frames = quiet + static_cast<uint32_t>(seconds * rate);
    QByteArray data;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(
            i < quiet ? 0 : 0.5 * 32767 * std::sin(2 * std::numbers::pi * frequency * (i - quiet) / rate));
        for (int c = 0; c < 2; ++c) {
            data.append(reinterpret_cast<const char*>(&v), 2);
        }
    }
    const auto le32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray wav = "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(2) +
                     le32(rate) + le32(rate * 4) + le16(4) + le16(16) + "data" + le32(data.size()) + data;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

// Plays a sound file into a sink from a process of its own.
void startPlayer(QProcess& player, const char* sink, const QString& path) {
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start("paplay", {QString("--device=") + sink, path});
}

// The player has played its whole file: it ends once the server has played out its stream. On a loaded
// machine starting the process and that last answer can take seconds; the limit only stops a player that
// hangs.
::testing::AssertionResult playedToTheEnd(QProcess& player) {
    using namespace std::chrono_literals;
    if (!test::waitUntil([&] { return player.state() == QProcess::NotRunning; }, 60s)) {
        return ::testing::AssertionFailure() << "paplay still plays after 60 s: " << player.readAll().toStdString();
    }
    if (player.exitStatus() != QProcess::NormalExit || player.exitCode() != 0) {
        return ::testing::AssertionFailure() << "paplay failed: " << player.readAll().toStdString();
    }
    return ::testing::AssertionSuccess();
}

struct SoundRun {
    double pts;
    double duration;
    double rms;
    int crossings;
    bool formatOk;
};

void expectToneArrives(StreamOutputType type, const char* sinkVariable, const char* sourceVariable) {
    const char* sink = std::getenv(sinkVariable);
    ASSERT_NE(sink, nullptr) << "run under tests/harness/env";
    StreamConfiguration configuration;
    if (type == StreamOutputType::audio) {
        configuration.capturesAudio = true;
    } else {
        configuration.captureMicrophone = true;
        configuration.microphoneCaptureDeviceID = std::getenv(sourceVariable);
    }
    std::mutex mutex;
    std::vector<SoundRun> runs;
    auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
        const AudioBuffer& audio = *sample.audioBuffer();
        const auto samples = audio.floats();
        double sum = 0;
        int crossings = 0;
        for (size_t i = 0; i < samples.size(); i += 2) {
            sum += samples[i] * samples[i];
            if (i >= 2 && (samples[i - 2] < 0) != (samples[i] < 0)) {
                ++crossings;
            }
        }
        const double frames = static_cast<double>(audio.frameCount());
        std::scoped_lock lock(mutex);
        runs.push_back({sample.presentationTime().seconds(), sample.duration().seconds(),
                        frames > 0 ? std::sqrt(sum / frames) : 0, crossings,
                        audio.format() == SampleFormat::float32 && audio.sampleRate() == 48000 &&
                            audio.channels() == 2});
    });
    SerialQueue queue("zelvo.prueba.sonido");
    CaptureStream stream(ContentFilter(firstDisplay(), std::vector<CaptureWindow>{}), configuration);
    stream.addStreamOutput(probe, type, queue);
    test::await(stream.startCapture());
    test::pump(300ms);

    test::TempDir dir;
    const QString wav = dir.qpath() + "/tono.wav";
    writeTone(wav, 1000, 1.0);
    const double playedAt = HostClock::now();
    QProcess player;
    startPlayer(player, sink, wav);
    ASSERT_TRUE(playedToTheEnd(player));
    test::pump(300ms);
    test::await(stream.stopCapture());
    queue.sync([] {});
    const double stoppedAt = HostClock::now();

    ASSERT_GT(runs.size(), 50u);
    double loudFrom = -1;
    double loudSeconds = 0;
    double loudCrossings = 0;
    int discontinuities = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_TRUE(runs[i].formatOk);
        EXPECT_LE(runs[i].pts, stoppedAt);
        if (i > 0) {
            EXPECT_GT(runs[i].pts, runs[i - 1].pts) << "buffer " << i;
            // Each buffer starts about where the previous one ended; a loaded machine may force one new
            // start.
            discontinuities += std::abs(runs[i].pts - (runs[i - 1].pts + runs[i - 1].duration)) > 0.03;
        }
        if (runs[i].rms > 0.2) {
            if (loudFrom < 0) {
                loudFrom = runs[i].pts;
            }
            loudSeconds += runs[i].duration;
            loudCrossings += runs[i].crossings;
        }
    }
    EXPECT_LE(discontinuities, 1);
    ASSERT_GE(loudFrom, 0) << "the tone never arrived";
    // Not before it was played (each buffer is also held to the stop above); how long the player takes to
    // start depends on the machine's load.
    EXPECT_GT(loudFrom, playedAt - 0.05);
    EXPECT_NEAR(loudSeconds, 1.0, 0.25);
    EXPECT_NEAR(loudCrossings / 2 / loudSeconds, 1000, 100);
}

} // namespace

TEST(CaptureStreamPulse, SystemSoundToneArrivesWithHostClockTimes) {
    expectToneArrives(StreamOutputType::audio, "ZELVO_TEST_SINK", nullptr);
}

TEST(CaptureStreamPulse, MicrophoneToneArrivesWithHostClockTimes) {
    expectToneArrives(StreamOutputType::microphone, "ZELVO_TEST_MIC_SINK", "ZELVO_TEST_MIC_SOURCE");
}

namespace {

// Plays a sine tone from this process (so its stream on the sink carries our process id).
class OwnTone {
public:
    OwnTone(const char* sink, double frequency, double seconds) {
        thread_ = std::thread([=] {
            const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, 48000, 2};
            int error = 0;
            pa_simple* out = pa_simple_new(nullptr, "prueba", PA_STREAM_PLAYBACK, sink, "tono propio", &sampleFormat,
                                           nullptr, nullptr, &error);
            if (out == nullptr) {
                return;
            }
            const int frames = static_cast<int>(seconds * 48000);
            std::vector<float> block(480 * 2);
            for (int done = 0; done < frames; done += 480) {
                for (int i = 0; i < 480; ++i) {
                    const auto v = static_cast<float>(
                        0.5 * std::sin(2 * std::numbers::pi * frequency * (done + i) / 48000));
                    block[static_cast<size_t>(2 * i)] = v;
                    block[static_cast<size_t>(2 * i + 1)] = v;
                }
                pa_simple_write(out, block.data(), block.size() * sizeof(float), &error);
            }
            pa_simple_drain(out, &error);
            pa_simple_free(out);
        });
    }
    ~OwnTone() { thread_.join(); }

private:
    std::thread thread_;
};

// Power of one frequency in a signal (Goertzel), per sample, averaged over 100 ms windows (whole periods
// of the tones here). Measured in one piece, a tone whose phase jumps once (the new start a loaded
// machine may force) would cancel itself out.
double powerAt(const std::vector<float>& signal, double frequency) {
    constexpr size_t window = 4800;
    const double w = 2 * std::numbers::pi * frequency / 48000;
    const double k = 2 * std::cos(w);
    double total = 0;
    size_t windows = 0;
    for (size_t start = 0; start + window <= signal.size(); start += window) {
        double s1 = 0;
        double s2 = 0;
        for (size_t i = start; i < start + window; ++i) {
            const double s = signal[i] + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        total += (s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(window);
        ++windows;
    }
    return windows > 0 ? total / static_cast<double>(windows) : 0;
}

} // namespace

TEST(CaptureStreamPulse, OwnSoundStaysOutOfSystemSoundWhenExcluded) {
    const char* sink = std::getenv("ZELVO_TEST_SINK");
    ASSERT_NE(sink, nullptr) << "run under tests/harness/env";
    test::TempDir dir;
    const QString wav = dir.qpath() + "/otro.wav";
    // The other program's stream is only listened to once the server has told of it, a few round trips
    // after it began to play (hundreds of milliseconds on a loaded machine): it starts with a pause.
    writeTone(wav, 1000, 1.5, 0.5);

    for (const bool excluded : {true, false}) {
        StreamConfiguration configuration;
        configuration.capturesAudio = true;
        configuration.excludesCurrentProcessAudio = excluded;
        std::mutex mutex;
        std::vector<float> left;
        std::vector<double> starts;
        std::vector<double> ends;
        auto probe = std::make_shared<test::SampleProbe>([&](const SampleBuffer& sample, StreamOutputType) {
            std::scoped_lock lock(mutex);
            const auto samples = sample.audioBuffer()->floats();
            for (size_t i = 0; i < samples.size(); i += 2) {
                left.push_back(samples[i]);
            }
            starts.push_back(sample.presentationTime().seconds());
            ends.push_back((sample.presentationTime() + sample.duration()).seconds());
        });
        SerialQueue queue("zelvo.prueba.sonido");
        CaptureStream stream(ContentFilter(firstDisplay(), std::vector<CaptureWindow>{}), configuration);
        stream.addStreamOutput(probe, StreamOutputType::audio, queue);
        test::await(stream.startCapture());
        test::pump(300ms);
        {
            QProcess other;
            startPlayer(other, sink, wav);
            OwnTone own(sink, 440, 1.5);
            ASSERT_TRUE(playedToTheEnd(other));
        }
        test::pump(300ms);
        test::await(stream.stopCapture());
        queue.sync([] {});

        const double other = powerAt(left, 1000);
        const double ours = powerAt(left, 440);
        EXPECT_GT(other, 0.01) << "excluded=" << excluded;
        if (excluded) {
            EXPECT_LT(ours, other / 100) << "our own tone reached the recording";
        } else {
            EXPECT_GT(ours, other / 10) << "our own tone is system sound like any other";
        }
        int discontinuities = 0;
        for (size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GT(starts[i], starts[i - 1]);
            discontinuities += std::abs(starts[i] - ends[i - 1]) > 0.03;
        }
        EXPECT_LE(discontinuities, 1) << "excluded=" << excluded;
    }
}

// A program that starts playing during the recording is placed where the sink put its sound: the plain
// monitor of the sink, recorded beside it, hears the tone at the same moment, to within the sink's renders
// that its arrival cannot tell apart. It keeps its last sound when it stops.
TEST(CaptureStreamPulse, AProgramStartingLaterKeepsItsPlaceAmongTheOthers) {
    const char* sink = std::getenv("ZELVO_TEST_SINK");
    ASSERT_NE(sink, nullptr) << "run under tests/harness/env";
    test::TempDir dir;
    const QString wav = dir.qpath() + "/tarde.wav";
    writeTone(wav, 1000, 0.5, 1.0);

    struct Capture {
        std::mutex mutex;
        double onset = -1; // host time of the first loud sample
        double end = -1;   // host time of the last one
        std::shared_ptr<test::SampleProbe> probe;
        SerialQueue queue{"zelvo.prueba.sonido"};
        std::unique_ptr<CaptureStream> stream;
    };
    std::vector<std::unique_ptr<Capture>> captures;
    for (const bool excluded : {false, true}) {
        auto capture = std::make_unique<Capture>();
        Capture* c = capture.get();
        capture->probe = std::make_shared<test::SampleProbe>([c](const SampleBuffer& sample, StreamOutputType) {
            const auto samples = sample.audioBuffer()->floats();
            std::scoped_lock lock(c->mutex);
            for (size_t i = 0; i < samples.size(); i += 2) {
                if (std::abs(samples[i]) > 0.25) {
                    c->end = sample.presentationTime().seconds() + static_cast<double>(i / 2) / 48000;
                    if (c->onset < 0) {
                        c->onset = c->end;
                    }
                }
            }
        });
        StreamConfiguration configuration;
        configuration.capturesAudio = true;
        configuration.excludesCurrentProcessAudio = excluded;
        capture->stream = std::make_unique<CaptureStream>(ContentFilter(firstDisplay(), std::vector<CaptureWindow>{}),
                                                          configuration);
        capture->stream->addStreamOutput(capture->probe, StreamOutputType::audio, capture->queue);
        test::await(capture->stream->startCapture());
        captures.push_back(std::move(capture));
    }
    test::pump(500ms);
    QProcess player;
    startPlayer(player, sink, wav);
    ASSERT_TRUE(playedToTheEnd(player));
    test::pump(500ms);
    for (auto& capture : captures) {
        test::await(capture->stream->stopCapture());
        capture->queue.sync([] {});
    }
    const Capture& monitor = *captures[0];
    const Capture& programs = *captures[1];
    ASSERT_GT(monitor.onset, 0);
    ASSERT_GT(programs.onset, 0) << "the program's tone never arrived";
    std::cout << "el tono empieza por programa " << (programs.onset - monitor.onset) * 1000 << " ms y acaba "
              << (programs.end - monitor.end) * 1000 << " ms después que en el monitor\n";
    // The program's first block is placed by its arrival, against the timeline's sound received so far:
    // the sink sends each stream its share of a render separately, so the timeline may still lack up to
    // a render (the harness sink renders about 20 ms at a time) of its sound, or have one more, and a busy
    // server can hold a second one. Two renders either way stay below the offset a viewer notices (sound
    // some 45 ms early). The rest follows by count, so the tone's end shows that place too, also when its
    // beginning is missing: a program's stream is only listened to once the server has told of it, a few
    // round trips after it began to play (hundreds of milliseconds on a loaded machine; the tone's pause
    // before it covers most of them).
    constexpr double renderSeconds = 0.02;
    EXPECT_NEAR(programs.end, monitor.end, 2 * renderSeconds);
    EXPECT_GT(programs.onset, monitor.onset - 2 * renderSeconds);
}
