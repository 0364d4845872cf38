// The 30 Hz zoom tracker of a running recording: one tick reads the pointer, takes the three composited
// windows and updates the compositor. Runs on the X11 desktop of DISPLAY when there is one (the pointer
// is then a real round trip to the X server), else on an offscreen platform with a synthetic pointer.

#include "library/Library.h"
#include "platform/capture/CaptureBackend.h"
#include "platform/capture/synthetic/SyntheticCaptureBackend.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/input/SyntheticInputMonitor.h"
#include "recording/RecorderController.h"
#include "settings/DiagLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace zelvo;

RecorderController* controller = nullptr;

void runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void zoomTick(benchmark::State& state) {
    for (auto _ : state) {
        controller->zoomTick();
    }
}

BENCHMARK(zoomTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const bool x11 = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
    if (!x11) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir folder;
    UserDefaults::setStandardFile(std::filesystem::path(folder.path().toStdString()) / "defaults.json");
    DiagLog::setFile(std::filesystem::path(folder.path().toStdString()) / "app.log");

    // A still synthetic display: the recording runs, but nothing is encoded while the ticks are timed.
    SyntheticCaptureBackend::Options options;
    options.content.displays = {SyntheticCaptureBackend::display(1920, 1080)};
    options.statuses = {FrameStatus::idle};
    CaptureBackend::setCurrent(std::make_shared<SyntheticCaptureBackend>(options));

    std::shared_ptr<InputMonitor> pointer;
    if (x11) {
        pointer = InputMonitor::shared();
    } else {
        auto synthetic = std::make_shared<SyntheticInputMonitor>();
        synthetic->setMouseLocation(Point{640, 400});
        pointer = synthetic;
    }

    Prefs& prefs = Prefs::shared();
    prefs.mode = RecordMode::screen;
    prefs.countdown = false;
    prefs.micID = QStringLiteral("none");
    prefs.cameraID = QStringLiteral("none");
    prefs.systemAudio = false;

    Library library(std::filesystem::path(folder.path().toStdString()) / "Grabaciones");
    RecorderController::Environment env = RecorderController::Environment::system();
    env.confirm = [](const QString&, const QString&, const QString&) { return true; };
    env.showFailure = [](const QString&, const QString&) {};
    env.runAlert = [](const QString&, const QString&, const QStringList&) { return 1; };
    env.screenPreflight = [] { return true; };
    env.library = [&library]() -> Library& { return library; };
    env.showLibrary = [](std::optional<std::filesystem::path>) {};
    env.hideLibrary = [] {};
    env.input = [pointer] { return pointer; };
    // The camera bubble, the second bubble and the phone window, each with a name tag or none.
    const std::vector<ZoomProcessor::BubbleInfo> windows{
        ZoomProcessor::BubbleInfo(Rect(1500, 100, 260, 260), true, 0.2, Rect(1520, 80, 220, 30),
                                  Rect(1485, 85, 290, 290), 0),
        ZoomProcessor::BubbleInfo(Rect(100, 100, 200, 200), false, 0.2, std::nullopt, Rect(85, 85, 230, 230), 1),
        ZoomProcessor::BubbleInfo(Rect(1600, 500, 220, 440), false, 0.16, std::nullopt, Rect(1584, 484, 252, 472), 2),
    };
    env.windowInfos = [windows] { return windows; };

    RecorderController coordinator(std::move(env), prefs);
    controller = &coordinator;
    coordinator.start();
    runUntil([&] { return coordinator.state == RecorderController::State::recording; }, 20000);
    if (coordinator.state != RecorderController::State::recording) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The median of single ticks, as the tracker runs them.
    std::vector<double> samples;
    samples.reserve(3000);
    for (int i = 0; i < 3000; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        coordinator.zoomTick();
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    const double median = samples[samples.size() / 2];

    coordinator.stop();
    runUntil([&] { return coordinator.state == RecorderController::State::idle; }, 20000);
    controller = nullptr;
    CaptureBackend::setCurrent(nullptr);
    std::printf("tick ms: %.4f\n", median);
    return 0;
}
