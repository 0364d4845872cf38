// Listing a recordings folder of 2,000 small videos with its sidecar: the time to the first
// published list, and the pass that learns every duration.
#include "library/Library.h"
#include "library/Sidecar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using zelvo::Library;

namespace {

constexpr int kRecordings = 2000;

fs::path benchFolder() {
    static const fs::path folder = fs::temp_directory_path() /
                                   ("zelvo-bench-library-" + std::to_string(QCoreApplication::applicationPid()));
    return folder;
}

fs::path recordingsFolder() {
    return benchFolder() / "Zelvo Studio";
}

bool makeFolder() {
    const fs::path sample = benchFolder() / "muestra.mp4";
    fs::create_directories(recordingsFolder());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=15", "-f",
                  "lavfi", "-i", "sine", "-t", "2", "-c:v", "libx264", "-g", "15", "-c:a", "aac", "-pix_fmt", "yuv420p",
                  QString::fromStdString(sample.string())});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        return false;
    }
    for (int i = 0; i < kRecordings; ++i) {
        fs::copy_file(sample, recordingsFolder() / ("Grabación " + std::to_string(i) + ".mp4"),
                      fs::copy_options::overwrite_existing);
    }
    return true;
}

// Every file has an entry; with known durations the listing starts only poster-frame loads.
void writeSidecar(double duration) {
    zelvo::LibraryMetaMap entries;
    for (int i = 0; i < kRecordings; ++i) {
        entries["Grabación " + std::to_string(i) + ".mp4"] = {duration, {0.5, 1.5}, QStringList{"Uno"}, std::nullopt};
    }
    const QByteArray bytes = zelvo::Sidecar::encode(entries);
    std::FILE* file = std::fopen((recordingsFolder() / zelvo::Sidecar::kFileName).c_str(), "wb");
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file);
    std::fclose(file);
}

void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

bool allThumbnailsSettled(const Library& library) {
    for (const auto& row : library.items.get()) {
        if (library.isLoadingThumbnail(row.url)) {
            return false;
        }
    }
    return true;
}

bool allDurationsKnown(const Library& library) {
    for (const auto& row : library.items.get()) {
        if (row.duration == 0) {
            return false;
        }
    }
    return true;
}

double totalListMs = 0;
int listRuns = 0;

void BM_FirstList(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        writeSidecar(2.0);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto library = std::make_unique<Library>(recordingsFolder());
        totalListMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
        ++listRuns;
        benchmark::DoNotOptimize(library->items->size());
        state.PauseTiming();
        if (library->items->size() != kRecordings) {
            state.SkipWithError("not every recording was listed");
        }
        waitUntil([&] { return allThumbnailsSettled(*library); });
        library.reset();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DurationsPass(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        writeSidecar(0);
        state.ResumeTiming();
        auto library = std::make_unique<Library>(recordingsFolder());
        waitUntil([&] { return allDurationsKnown(*library); });
        state.PauseTiming();
        waitUntil([&] { return allThumbnailsSettled(*library); });
        library.reset();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DurationsPass)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!makeFolder()) {
        std::fprintf(stderr, "bench_library: ffmpeg could not make the sample video\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(benchFolder(), ec);
    if (listRuns > 0) {
        std::printf("list ms: %.1f\n", totalListMs / listRuns);
    }
    return 0;
}
