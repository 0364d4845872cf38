// Saves a two-minute recording with system sound and microphone as the program does once its capture
// has stopped and its file is finished: AudioMixer leaves the recording with one sound track. The
// recording is made first by the program's writer from synthetic frames and sound, at the bit rate a
// 1080p30 screen recording gets (its pictures are smaller, so that making them does not take minutes).
// Prints the save's wall time last.

#include "platform/core/MediaTime.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "recording/AudioMixer.h"
#include "recording/RecordingWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace zelvo;

namespace {

constexpr int kSeconds = 120;
constexpr int kFps = 30;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
// What the recorder asks of the encoder for a 1920x1080 screen at 30 frames per second.
constexpr int64_t kBitRate = 1920LL * 1080 * kFps * 15 / 100;
constexpr int kRate = 48000;
constexpr int kBlock = 480; // the sound server's 10 ms blocks
constexpr int kDistinctFrames = 30;

std::filesystem::path workFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("zelvo-bench-save-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Busy pictures, so the encoder spends the bit rate a real screen recording has.
std::vector<PixelBufferRef> makeFrames() {
    std::vector<PixelBufferRef> result;
    uint32_t state = 2463534242u;
    for (int i = 0; i < kDistinctFrames; ++i) {
        auto buffer = PixelBuffer::allocate(kWidth, kHeight, PixelFormat::bgra);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = buffer->data(0) + static_cast<size_t>(y) * buffer->stride(0);
            for (int x = 0; x < kWidth; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const auto base = static_cast<uint8_t>((x + y + i * 9) / 4 + (state & 31));
                row[4 * x + 0] = base;
                row[4 * x + 1] = static_cast<uint8_t>(base / 2 + (state >> 8 & 15));
                row[4 * x + 2] = static_cast<uint8_t>(255 - base);
                row[4 * x + 3] = 255;
            }
        }
        result.push_back(buffer);
    }
    return result;
}

// A block of sound: a tone with some noise, like a voice over a room.
SampleBuffer soundBlock(int64_t first, double frequency, uint32_t& state) {
    std::vector<float> samples(static_cast<size_t>(kBlock) * 2);
    for (int i = 0; i < kBlock; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double noise = (static_cast<double>(state & 0xffff) / 65535.0 - 0.5) * 0.05;
        const auto value =
            static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(first + i) / kRate) +
                               noise);
        samples[2 * static_cast<size_t>(i)] = value;
        samples[2 * static_cast<size_t>(i) + 1] = value;
    }
    auto audio = std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(samples, 2, kRate));
    return SampleBuffer(AudioBufferRef(std::move(audio)),
                        {MediaTime(kBlock, kRate), MediaTime(first, kRate), MediaTime::invalid()});
}

void appendWaiting(RecordingTrack& track, const SampleBuffer& sample) {
    while (!track.append(sample)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The recording as the capture leaves it: a fragmented file with the picture and both sound tracks.
std::filesystem::path record() {
    const auto file = workFolder() / "grabacion.mp4";
    std::filesystem::remove(file);
    const std::vector<PixelBufferRef> frames = makeFrames();
    auto writer = RecordingWriter::mpeg4(file);
    auto video = writer->addVideo({kWidth, kHeight, kBitRate, kFps, 2 * kFps, false});
    auto system = writer->addAudio({kRate, 2, 160000});
    auto microphone = writer->addAudio({kRate, 2, 160000});
    // As the recorder sets its writer up for both sound tracks; ZELVO_BENCH_SIN_MEZCLA=1 leaves the mix to
    // the save, as recordings made before the writer mixed them had it.
    if (std::getenv("ZELVO_BENCH_SIN_MEZCLA") == nullptr && !writer->addSoundMix({kRate, 2, 192000})) {
        throw std::runtime_error("the writer took no mix");
    }
    if (!video || !system || !microphone || !writer->startWriting()) {
        throw std::runtime_error("the writer did not start");
    }
    writer->startSession(MediaTime::zero());
    uint32_t state = 88172645u;
    int64_t sound = 0;
    for (int i = 0; i < kSeconds * kFps; ++i) {
        appendWaiting(*video, SampleBuffer(frames[static_cast<size_t>(i % kDistinctFrames)],
                                           {MediaTime(1, kFps), MediaTime(i, kFps), MediaTime::invalid()}));
        for (; sound * kFps < static_cast<int64_t>(i + 1) * kRate; sound += kBlock) {
            appendWaiting(*system, soundBlock(sound, 1000, state));
            appendWaiting(*microphone, soundBlock(sound, 220, state));
        }
    }
    for (RecordingTrack* track : {video.get(), system.get(), microphone.get()}) {
        track->markAsFinished();
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    writer->finishWriting([&] {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (writer->status() != RecordingWriter::Status::completed) {
        throw std::runtime_error("the recording was not written");
    }
    return file;
}

double saveSeconds = 0;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_Save(benchmark::State& state) {
    const std::filesystem::path recorded = record();
    const std::filesystem::path file = workFolder() / "guardada.mp4";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(recorded, file, std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        AudioMixer::mixIfNeeded(file).waitForFinished();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        saveSeconds = seconds;
        // The writer's threads are gone: the process's CPU time is the save's, whatever the machine's load.
        state.counters["cpu_s"] = processCpuSeconds() - cpuBefore;
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

BENCHMARK(BM_Save)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(workFolder());
    std::printf("save of a 2-minute recording with both sound tracks: %.2f s\n", saveSeconds);
    return 0;
}
