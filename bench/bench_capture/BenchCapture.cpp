// Frames per second of the display grab at 1920×1080 (SHM read, excluded windows painted over from
// the Composite pixmaps below them, cursor, copy or conversion into an output picture), on one thread:
// into BGRA as for a window, and into NV12 as a recording of the display does; and with the whole screen
// vacated, painted from the windows as the capture does at its start under a compositing manager.

#include "platform/capture/x11/CursorReader.h"
#include "platform/capture/x11/DisplayGrabber.h"
#include "platform/capture/x11/FrameConverter.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/media/PixelBuffer.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelvo;
using namespace zelvo::x11;

namespace {

pid_t xvfb = 0;
std::map<std::tuple<int, bool, bool>, double> fpsByCase; // by excluded windows, NV12 output, screen vacated

// Starts a private Xvfb when there is no display; returns false when none can be had.
bool ensureDisplay() {
    if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
        return true;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    xvfb = fork();
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "+extension",
               "Composite", "-noreset", "-nolisten", "tcp", static_cast<char*>(nullptr));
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
    if (number.empty()) {
        return false;
    }
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

void stopDisplay() {
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
}

// A desktop-like stack: a full-screen window, two application windows, and three panels on top
// that a recording leaves out.
struct Scene {
    std::unique_ptr<XcbConnection> connection = XcbConnection::open();
    std::set<xcb_window_t> panels;

    Scene() {
        make({0, 0, 1920, 1080}, 0x3a6ea5, false);
        make({200, 150, 1000, 700}, 0xf0f0f0, false);
        make({900, 400, 800, 500}, 0x202020, false);
        make({100, 900, 600, 120}, 0xff00ff, true);
        make({1000, 300, 400, 400}, 0xff00ff, true);
        make({1500, 50, 360, 360}, 0xff00ff, true);
        sync();
    }

    void make(PixelRect r, uint32_t colour, bool panel) {
        xcb_connection_t* c = connection->get();
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {colour, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, connection->root(), static_cast<int16_t>(r.x),
                          static_cast<int16_t>(r.y), static_cast<uint16_t>(r.width),
                          static_cast<uint16_t>(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          connection->screen().root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(c, w);
        if (panel) {
            panels.insert(w);
        }
    }

    void sync() {
        xcb_connection_t* c = connection->get();
        Reply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

void displayGrab(benchmark::State& state) {
    const int excludedCount = static_cast<int>(state.range(0));
    const bool nv12 = state.range(1) != 0;
    const bool vacated = state.range(2) != 0;
    Scene scene;
    XcbConnection& connection = *scene.connection;
    redirectTopLevels(connection);
    const std::vector<NativeWindow> windows = readWindows(connection);
    std::vector<bool> excluded;
    for (const NativeWindow& w : windows) {
        excluded.push_back(excludedCount > 0 && scene.panels.contains(w.frame));
    }
    DisplayGrabber grabber(connection, {0, 0, 1920, 1080});
    FrameConverter converter;
    CursorReader cursor;
    const PixelBufferRef output = PixelBuffer::allocate(1920, 1080, nv12 ? PixelFormat::nv12 : PixelFormat::bgra);

    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        const auto picture = grabber.grab(windows, excluded, {}, XCB_PIXMAP_NONE,
                                          vacated ? std::vector<PixelRect>{{0, 0, 1920, 1080}} : std::vector<PixelRect>{});
        if (!picture) {
            state.SkipWithError("the X server refused the grab");
            break;
        }
        if (cursor.read(connection)) {
            drawCursor(*picture, cursor.imageX(), cursor.imageY(), cursor.pixels(), cursor.width(),
                       cursor.height());
        }
        converter.convert(*picture, false, *output);
        benchmark::DoNotOptimize(output->data());
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    fpsByCase[{excludedCount, nv12, vacated}] = seconds > 0 ? frames / seconds : 0;
}

} // namespace

BENCHMARK(displayGrab)->ArgsProduct({{0, 3}, {0, 1}, {0, 1}})->ArgNames({"excluded", "nv12", "vacated"})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    if (!ensureDisplay()) {
        std::fprintf(stderr, "bench_capture: no X display and Xvfb could not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopDisplay();
    std::printf("capture 1080p fps: BGRA 0 excluded %.0f, 3 excluded %.0f; NV12 0 excluded %.0f, 3 excluded %.0f, "
                "3 excluded and the screen vacated %.0f (target >= 240 with 3 excluded)\n",
                fpsByCase[{0, false, false}], fpsByCase[{3, false, false}], fpsByCase[{0, true, false}],
                fpsByCase[{3, true, false}], fpsByCase[{3, true, true}]);
    return 0;
}
