// Times the compositor on one core against libswscale's bilinear scale of the same zoom crop.
// Run: bench_compositor [benchmark flags]; the last line is "zoom/swscale time ratio: X" (1080p).

#include "platform/core/HostClock.h"
#include "platform/image/ColorConversion.h"
#include "platform/image/Views.h"
#include "recording/ZoomProcessor.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <sched.h>

#include <cstdio>
#include <map>
#include <string>

using namespace zelvo;

namespace {

PixelBufferRef patterned(int w, int h) {
    PixelBufferRef b = PixelBuffer::allocate(w, h, PixelFormat::bgra);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b->data() + static_cast<std::ptrdiff_t>(y) * b->stride();
        for (int x = 0; x < w; ++x) {
            p[x * 4 + 0] = static_cast<uint8_t>(x * 3 + y);
            p[x * 4 + 1] = static_cast<uint8_t>((x / 16) * 29 + (y / 16) * 7);
            p[x * 4 + 2] = static_cast<uint8_t>(y * 2 - x);
            p[x * 4 + 3] = 255;
        }
    }
    return b;
}

PixelBufferRef solid(int w, int h, uint8_t shade) {
    PixelBufferRef b = PixelBuffer::allocate(w, h, PixelFormat::bgra);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b->data() + static_cast<std::ptrdiff_t>(y) * b->stride();
        for (int x = 0; x < w * 4; ++x) {
            p[x] = (x % 4 == 3) ? 255 : static_cast<uint8_t>(shade + x / 64);
        }
    }
    return b;
}

enum class Scene { zoom, effects, column };

// The capture's own format: NV12, BT.709 video range.
PixelBufferRef planar(const PixelBufferRef& bgra) {
    PixelBufferRef b = PixelBuffer::allocate(bgra->width(), bgra->height(), PixelFormat::nv12);
    bgraToNv12(constImageView(*bgra), {true, true}, nv12Target(*b));
    return b;
}

// The display is 1920 × 1080 points; a 2160p frame has two pixels per point. Second argument:
// 0 BGRA frames, 1 NV12 frames (screen and camera) as the capture delivers them.
void compose(benchmark::State& state, Scene scene) {
    const bool nv12 = state.range(1) == 1;
    const int w = static_cast<int>(state.range(0));
    const int h = w * 9 / 16;
    const double k = w / 1920.0;
    ZoomProcessor zoom;
    zoom.configure(Rect(0, 0, 1920, 1080));
    std::vector<ZoomProcessor::BubbleInfo> bubbles;
    if (scene != Scene::zoom) {
        const Rect windows[] = {Rect(60, 60, 320, 340), Rect(1500, 60, 280, 300), Rect(1560, 500, 300, 560)};
        for (int key = 0; key < 3; ++key) {
            const Rect& r = windows[key];
            bubbles.emplace_back(r.insetBy(10, 10), key != 2, 0.2, std::nullopt, r, key);
            zoom.setOverlay(key, solid(static_cast<int>(r.width() * k), static_cast<int>(r.height() * k), 40));
        }
        zoom.setSpotlight(true);
    }
    if (scene == Scene::column) {
        zoom.setColumn(true, true);
        zoom.setCameraFrame(nv12 ? planar(solid(1280, 720, 90)) : solid(1280, 720, 90));
        zoom.setNameTag(NameTag::Text{"Ana Ruiz", "Profesora de ciencias"});
    }
    zoom.update({700, 600}, bubbles);
    zoom.focus({0.4, 0.55}, 2.0);
    double t = HostClock::now();
    for (int i = 0; i < 60; ++i) {
        zoom.step(t += 0.1);
    }
    const std::vector<QColor> colours{QColor(0xb8f34a), QColor(0x3ee08f), QColor(0x2bc4e8)};
    const PixelBufferRef frame = nv12 ? planar(patterned(w, h)) : patterned(w, h);
    for (auto _ : state) {
        if (scene != Scene::zoom) {
            zoom.showBubble(HostClock::now() - 1.0, colours);
        }
        zoom.step(t += 1.0 / 30);
        auto out = zoom.render(frame, MediaTime(1, 30), MediaTime(1, 30));
        benchmark::DoNotOptimize(out);
        if (!out) {
            state.SkipWithError("nothing rendered");
            break;
        }
    }
}

// libswscale's bilinear scale of the same zoom crop (2×) to the whole frame.
void swscaleCrop(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = w * 9 / 16;
    const PixelBufferRef frame = patterned(w, h);
    const PixelBufferRef out = PixelBuffer::allocate(w, h, PixelFormat::bgra);
    const int cw = w / 2;
    const int ch = h / 2;
    // The crop of scale 2 about (0.4, 0.55) (y up), as memory rows from the top.
    const int x0 = static_cast<int>(0.4 * w - cw / 2.0);
    const int top = static_cast<int>(h - (0.55 * h + ch / 2.0));
    SwsContext* sws = sws_getContext(cw, ch, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    const uint8_t* src[4] = {frame->data() + static_cast<std::ptrdiff_t>(top) * frame->stride() + x0 * 4};
    const int srcStride[4] = {frame->stride()};
    uint8_t* dst[4] = {out->data()};
    const int dstStride[4] = {out->stride()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sws_scale(sws, src, srcStride, 0, ch, dst, dstStride));
    }
    sws_freeContext(sws);
}

// Keeps the median of every benchmark, to print the ratio after the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK_CAPTURE(compose, a_zoom, Scene::zoom)->ArgsProduct({{1920, 3840}, {0, 1}});
BENCHMARK_CAPTURE(compose, b_effects, Scene::effects)->ArgsProduct({{1920, 3840}, {0, 1}});
BENCHMARK_CAPTURE(compose, c_column, Scene::column)->ArgsProduct({{1920, 3840}, {0, 1}});
BENCHMARK(swscaleCrop)->Arg(1920)->Arg(3840);

int main(int argc, char** argv) {
    // One core, as the targets are stated.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);

    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);

    benchmark::AddCustomContext("threads", "1 (pinned)");
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string unit = "--benchmark_time_unit=ms";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data(), unit.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto zoom = reporter.medians.find("compose/a_zoom/1920/0");
    const auto scale = reporter.medians.find("swscaleCrop/1920");
    if (zoom != reporter.medians.end() && scale != reporter.medians.end() && scale->second > 0) {
        std::printf("zoom/swscale time ratio: %.3f\n", zoom->second / scale->second);
    }
    return 0;
}
