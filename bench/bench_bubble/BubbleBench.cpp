// The CPU one camera bubble costs: the bubble at size L on a live PipeWire test camera (1280×720, 30 fps)
// with a microphone that hears pink noise, as the program shows it; the process's CPU time over 20 s of
// the event loop for each ring style, in % of one core. Run it under tests/harness/env --pipewire.

#include "cameras/BubbleController.h"
#include "cameras/CameraManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/devices/DeviceDiscovery.h"
#include "settings/DiagLog.h"
#include "settings/Prefs.h"

#include "PipeWireCameraFixture.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

namespace {

using namespace zelvo;

constexpr int measuredMs = 20'000;
constexpr int settleMs = 2'000;

std::map<std::string, double> percentByStyle;

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        runFor(20);
    }
    return done();
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

QCoro::Task<> configure(CaptureDevice camera, std::optional<CaptureDevice> mic, bool* done) {
    co_await CameraManager::shared().configure(std::move(camera), std::move(mic));
    *done = true;
}

void bubbleCpu(benchmark::State& state, RingStyle style) {
    Prefs::shared().ringStyle = style;
    BubbleController::shared().applyPrefs();
    runFor(settleMs);
    for (auto _ : state) {
        const double before = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(measuredMs);
        const double cpu = processCpuSeconds() - before;
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        const double percent = 100 * cpu / seconds;
        state.counters["cpu_%"] = percent;
        percentByStyle[title(style).toStdString()] = percent;
    }
}

BENCHMARK_CAPTURE(bubbleCpu, none, RingStyle::none)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(bubbleCpu, aurora, RingStyle::aurora)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(bubbleCpu, chameleon, RingStyle::chameleon)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

bool listed(const QString& id) {
    const auto cameras = DeviceDiscovery::provider()->cameras();
    return std::any_of(cameras.begin(), cameras.end(), [&](const CaptureDevice& d) { return d.uniqueID == id; });
}

} // namespace

int main(int argc, char** argv) {
    if (!test::pipewireRuns() || std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_bubble: run it under tests/harness/env --pipewire\n");
        return 1;
    }
    QApplication app(argc, argv);
    QTemporaryDir folder;
    UserDefaults::setStandardFile(std::filesystem::path(folder.path().toStdString()) / "defaults.json");
    DiagLog::setFile(std::filesystem::path(folder.path().toStdString()) / "app.log");

    QProcess camera;
    if (!test::publishTestCamera(camera) || !runUntil([] { return listed(QStringLiteral("camara_prueba")); }, 20'000)) {
        std::fprintf(stderr, "bench_bubble: the test camera did not come up\n");
        return 1;
    }
    runFor(500); // until the camera takes a consumer
    // A teacher who speaks: the ring follows a level that never rests.
    QProcess voice;
    const QString micSink = qEnvironmentVariable("ZELVO_TEST_MIC_SINK");
    voice.start("gst-launch-1.0", {"-q", "audiotestsrc", "is-live=true", "wave=pink-noise", "volume=0.2", "!",
                                   "pulsesink", "device=" + micSink});
    std::optional<CaptureDevice> mic;
    if (const QString source = qEnvironmentVariable("ZELVO_TEST_MIC_SOURCE"); !source.isEmpty()) {
        mic = CaptureDevice{source, QStringLiteral("Micrófono de prueba"), DeviceKind::audio};
    }

    bool configured = false;
    auto task = configure(CaptureDevice{"camara_prueba", "Cámara de prueba", DeviceKind::video}, mic, &configured);
    const auto live = [] {
        const auto frame = CameraManager::shared().preview()->frame();
        return frame != nullptr && !CameraManager::shared().preview()->signalLost();
    };
    if (!runUntil([&] { return configured; }, 20'000) || !runUntil(live, 20'000)) {
        std::fprintf(stderr, "bench_bubble: the camera sends no picture\n");
        return 1;
    }
    Prefs::shared().bubbleSize = BubbleSize::l;
    BubbleController::shared().show();

    runFor(settleMs);
    if (const auto frame = CameraManager::shared().preview()->frame()) {
        std::fprintf(stderr, "preview frames: %d x %d\n", frame->width(), frame->height());
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    CameraManager::shared().stop();
    CameraManager::shared().waitForSession();
    voice.terminate();
    voice.waitForFinished(5'000);
    camera.terminate();
    camera.waitForFinished(5'000);

    const auto figure = [](const char* style) {
        const auto found = percentByStyle.find(style);
        return found != percentByStyle.end() ? found->second : -1.0;
    };
    std::printf("bubble L cpu %% of one core: Sin borde %.1f, Aurora %.1f (target <= 15), Camaleón %.1f (target <= 10)\n",
                figure("Sin borde"), figure("Aurora"), figure("Camaleón"));
    return 0;
}
