// Encodes 10 s of synthetic 1920x1080 BGRA frames at 30 and 60 fps with our writer and, in the same
// run, with the ffmpeg command line at the same settings; prints the throughput ratio last.

#include "platform/media/AssetWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zelvo;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSeconds = 10;
constexpr int kDistinctFrames = 24;

std::filesystem::path workFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        auto path = base / ("zelvo-bench-writer-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Screen-like frames: flat panels, text-like stripes, a moving window and a little noise.
const std::vector<PixelBufferRef>& frames() {
    static const std::vector<PixelBufferRef> all = [] {
        std::vector<PixelBufferRef> result;
        uint32_t state = 12345;
        for (int i = 0; i < kDistinctFrames; ++i) {
            auto buffer = PixelBuffer::allocate(kWidth, kHeight, PixelFormat::bgra);
            const int winX = 200 + i * 23;
            const int winY = 150 + i * 11;
            for (int y = 0; y < kHeight; ++y) {
                uint8_t* row = buffer->data(0) + static_cast<size_t>(y) * buffer->stride(0);
                for (int x = 0; x < kWidth; ++x) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    const bool window = x >= winX && x < winX + 900 && y >= winY && y < winY + 600;
                    const bool text = window && (y / 6) % 3 == 0 && ((x * 7 + y) / 5) % 4 != 0;
                    uint8_t base = window ? (text ? 30 : 245) : static_cast<uint8_t>(60 + (x + y) / 40);
                    base = static_cast<uint8_t>(base + (state & 7));
                    row[4 * x + 0] = base;
                    row[4 * x + 1] = static_cast<uint8_t>(window ? base : base / 2 + 40);
                    row[4 * x + 2] = static_cast<uint8_t>(window ? base : base / 3 + 20);
                    row[4 * x + 3] = 255;
                }
            }
            result.push_back(buffer);
        }
        return result;
    }();
    return all;
}

int64_t bitRate(int fps) {
    const auto rate = static_cast<int64_t>(static_cast<double>(kWidth) * kHeight * fps * 0.15);
    return rate <= 6'000'000 ? 6'000'000 : rate;
}

std::map<int, double> writerFps;
std::map<int, double> ffmpegFps;

void BM_Writer(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const int count = fps * kSeconds;
    frames();
    for (auto _ : state) {
        const auto file = workFolder() / ("writer-" + std::to_string(fps) + ".mp4");
        std::filesystem::remove(file);
        AssetWriter writer(file, FileType::mpeg4);
        auto input = AssetWriterInput::video({kWidth, kHeight, bitRate(fps), fps, 2 * fps, false});
        input->setExpectsMediaDataInRealTime(true);
        writer.add(input);
        if (!writer.startWriting()) {
            state.SkipWithError("startWriting failed");
            return;
        }
        writer.startSession(MediaTime::zero());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            const SampleBuffer sample(frames()[i % kDistinctFrames],
                                      {MediaTime(1, fps), MediaTime(i, fps), MediaTime::invalid()});
            while (!input->append(sample)) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        writer.finishWriting([&] {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (writer.status() != AssetWriter::Status::completed) {
            state.SkipWithError("writing failed");
            return;
        }
        state.SetIterationTime(seconds);
        writerFps[fps] = count / seconds;
        state.counters["fps"] = count / seconds;
    }
}

void BM_FFmpegCommandLine(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const int count = fps * kSeconds;
    const auto raw = workFolder() / "frames.bgra";
    if (!std::filesystem::exists(raw)) {
        std::ofstream out(raw, std::ios::binary);
        for (const auto& frame : frames()) {
            for (int y = 0; y < kHeight; ++y) {
                out.write(reinterpret_cast<const char*>(frame->data(0) + static_cast<size_t>(y) * frame->stride(0)),
                          kWidth * 4);
            }
        }
    }
    for (auto _ : state) {
        const auto file = workFolder() / ("ffmpeg-" + std::to_string(fps) + ".mp4");
        const std::string command =
            "ffmpeg -v error -y -stream_loop -1 -f rawvideo -pix_fmt bgra -s 1920x1080 -r " + std::to_string(fps) +
            " -i '" + raw.string() + "' -frames:v " + std::to_string(count) +
            " -vf scale=out_color_matrix=bt709:out_range=tv:flags=bilinear,format=nv12"
            " -c:v libx264 -preset superfast -profile:v high -b:v " + std::to_string(bitRate(fps)) +
            " -g " + std::to_string(2 * fps) + " -keyint_min " + std::to_string(fps) +
            " -bf 0 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv"
            " -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000 '" + file.string() + "'";
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(seconds);
        ffmpegFps[fps] = count / seconds;
        state.counters["fps"] = count / seconds;
    }
}

BENCHMARK(BM_Writer)->Arg(30)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegCommandLine)->Arg(30)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double ratio = 0;
    for (const auto& [fps, ours] : writerFps) {
        if (ffmpegFps.count(fps) == 0) {
            continue;
        }
        const double r = ours / ffmpegFps[fps];
        std::printf("%d fps: writer %.1f fps, ffmpeg %.1f fps\n", fps, ours, ffmpegFps[fps]);
        ratio = ratio == 0 ? r : std::min(ratio, r);
    }
    std::filesystem::remove_all(workFolder());
    // The lower of the two ratios: both frame rates must keep up.
    std::printf("writer/ffmpeg fps ratio: %.3f\n", ratio);
    return 0;
}
