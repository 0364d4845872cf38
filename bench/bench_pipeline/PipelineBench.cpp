// 20 s of synthetic 1920×1080 frames at 60 fps through the recorder with system sound and a
// microphone, on two cores, into a real MP4 file. Prints "dropped frames: N" last: the frames the
// writer was too busy to take. The pictures are painted once beforehand, so the measure is the
// pipeline's and not the painting's.

#include "platform/capture/ContentFilter.h"
#include "platform/capture/synthetic/SyntheticCaptureBackend.h"
#include "platform/core/DispatchTimer.h"
#include "platform/core/HostClock.h"
#include "recording/ScreenRecorder.h"
#include "settings/DiagLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

namespace {

using namespace zelvo;

int64_t droppedFrames = -1;
std::atomic<int64_t> deliveredFrames = 0;

// NV12 pictures with moving luma bands, painted once.
std::vector<PixelBufferRef> paintedFrames(int width, int height) {
    std::vector<PixelBufferRef> frames;
    for (int n = 0; n < 8; ++n) {
        PixelBufferRef p = PixelBuffer::allocate(width, height, PixelFormat::nv12);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = p->data(0) + static_cast<ptrdiff_t>(y) * p->stride(0);
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<uint8_t>(16 + ((x + n * 40) / 8 + y / 8) % 220);
            }
        }
        for (int y = 0; y < height / 2; ++y) {
            uint8_t* row = p->data(1) + static_cast<ptrdiff_t>(y) * p->stride(1);
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<uint8_t>(64 + (x * 3 + n * 16) % 128);
            }
        }
        frames.push_back(p);
    }
    return frames;
}

// Hands the painted pictures out at the stream's frame rate, each one complete.
class PaintedScreen final : public CaptureSource {
public:
    PaintedScreen(const StreamConfiguration& configuration, SourceSink& sink)
        : interval_(configuration.minimumFrameInterval), sink_(sink),
          frames_(paintedFrames(configuration.width, configuration.height)) {}
    ~PaintedScreen() override { stop(); }

    void start() override {
        timer_ = DispatchTimer::start(queue_, interval_.seconds(), [this] {
            FrameInfo info;
            info.status = FrameStatus::complete;
            const SampleTiming timing{interval_, HostClock::nowTime(), MediaTime::invalid()};
            sink_.deliver(StreamOutputType::screen, SampleBuffer(frames_[next_++ % frames_.size()], timing, info));
            ++deliveredFrames;
        });
    }
    void stop() override {
        if (timer_) {
            timer_->cancel();
        }
        queue_.sync([] {});
    }

private:
    const MediaTime interval_;
    SourceSink& sink_;
    const std::vector<PixelBufferRef> frames_;
    size_t next_ = 0;
    SerialQueue queue_{"bench.screen"};
    std::unique_ptr<DispatchTimer> timer_;
};

// The painted screen with the synthetic backend's tones for system sound and microphone.
class BenchBackend final : public CaptureBackend {
public:
    ShareableContent shareableContent(double scale) override { return tones_.shareableContent(scale); }
    std::unique_ptr<CaptureSource> makeScreenSource(const ContentFilter&, const StreamConfiguration& configuration,
                                                    SourceSink& sink) override {
        return std::make_unique<PaintedScreen>(configuration, sink);
    }
    std::unique_ptr<CaptureSource> makeSoundSource(StreamOutputType type, const StreamConfiguration& configuration,
                                                   SourceSink& sink) override {
        return tones_.makeSoundSource(type, configuration, sink);
    }

private:
    SyntheticCaptureBackend tones_;
};

void useTwoCores() {
    cpu_set_t available;
    CPU_ZERO(&available);
    if (sched_getaffinity(0, sizeof(available), &available) != 0) {
        return;
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &available)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof(two), &two);
}

// The "cuadros saltados" count of the last statistics line.
int64_t droppedFromLog(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string line;
    int64_t dropped = -1;
    const std::regex pattern("cuadros saltados ([0-9]+)");
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, match, pattern)) {
            dropped = std::stoll(match[1]);
        }
    }
    return dropped;
}

void BM_Pipeline1080p60(benchmark::State& state) {
    QTemporaryDir dir;
    dir.setAutoRemove(std::getenv("ZELVO_BENCH_KEEP") == nullptr);
    const std::filesystem::path folder = dir.path().toStdString();
    DiagLog::setFile(folder / "app.log");
    CaptureBackend::setCurrent(std::make_shared<BenchBackend>());
    const ContentFilter filter(SyntheticCaptureBackend::display(1920, 1080), std::vector<CaptureWindow>{});

    for (auto _ : state) {
        auto recorder = ScreenRecorder::create();
        recorder->start(filter, Size{1920, 1080}, 60, true, std::string("synthetic"), folder / "bench.mp4")
            .waitForFinished();
        std::this_thread::sleep_for(std::chrono::seconds(20));
        recorder->stop().waitForFinished();
    }
    droppedFrames = droppedFromLog(folder / "app.log");
    state.counters["delivered"] = static_cast<double>(deliveredFrames.load());
    state.counters["dropped"] = static_cast<double>(droppedFrames);
    CaptureBackend::setCurrent(nullptr);
    DiagLog::setFile(std::nullopt);
}

BENCHMARK(BM_Pipeline1080p60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    useTwoCores();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout << "dropped frames: " << droppedFrames << std::endl;
    return 0;
}
