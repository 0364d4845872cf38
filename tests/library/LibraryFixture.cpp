#include "LibraryFixture.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdlib>

namespace zelvo::test {

namespace {

std::filesystem::path makeSample() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zelvo-library-sample-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "muestra.mp4";
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
                  "-f", "lavfi", "-i", "sine", "-t", "6", "-c:v", "libx264", "-g", "30", "-c:a", "aac",
                  "-pix_fmt", "yuv420p", QString::fromStdString(file.string())});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        return {};
    }
    return file;
}

} // namespace

const std::filesystem::path& sampleVideo() {
    static const std::filesystem::path sample = makeSample();
    return sample;
}

void copySample(const std::filesystem::path& to) {
    std::filesystem::copy_file(sampleVideo(), to, std::filesystem::copy_options::overwrite_existing);
}

void writeFile(const std::filesystem::path& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path.string()));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

QByteArray readFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

QCoro::Task<> trimInto(Library& library, Recording recording, double start, double end, MaybeError& error,
                       bool& done) {
    try {
        co_await library.trim(std::move(recording), start, end);
    } catch (const Error& thrown) {
        error = thrown;
    }
    done = true;
}

} // namespace

MaybeError trimAndWait(Library& library, const Recording& recording, double start, double end) {
    MaybeError error;
    bool done = false;
    auto task = trimInto(library, recording, start, end, error, done);
    waitUntil([&] { return done; }, std::chrono::minutes(2));
    return error;
}

std::vector<std::string> rowNames(const Library& library) {
    std::vector<std::string> names;
    for (const Recording& row : library.items.get()) {
        names.push_back(row.url.filename().string());
    }
    return names;
}

double probeDuration(const std::filesystem::path& path) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                            QString::fromStdString(path.string())});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) {
        return -1;
    }
    bool ok = false;
    const double seconds = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

} // namespace zelvo::test
