#include "recording/RecordingRepair.h"

#include "classkit/ClassKit.h"
#include "library/Library.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/FragmentedFile.h"
#include "platform/core/WholeFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/MediaInfo.h"
#include "recording/RecordingJournal.h"
#include "OddEntries.h"
#include "ScreenRecorderFixture.h"
#include "TestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

std::optional<FragmentedFile::Extent> extentOf(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    auto extent = FragmentedFile::scan(fd);
    ::close(fd);
    return extent;
}

// Leaves at `crash` what a recording killed `seconds` in leaves on disk: a fragmented file with a video
// track and two sound tracks, its last fragment cut in the middle.
void writeCrashImage(const std::filesystem::path& scratch, const std::filesystem::path& crash, double seconds) {
    AssetWriter writer(scratch, FileType::mpeg4);
    auto video = AssetWriterInput::video({320, 180, 1'000'000, 30, 60, false});
    auto system = AssetWriterInput::audio(AudioSettings{});
    auto mic = AssetWriterInput::audio(AudioSettings{});
    writer.add(video);
    writer.add(system);
    writer.add(mic);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    const int frames = static_cast<int>(seconds * 30);
    for (int i = 0; i < frames; ++i) {
        for (const auto& [input, sample] :
             {std::pair{video, test::screenFrame(i / 30.0)}, std::pair{system, test::soundBuffer(i / 30.0, 1600, 0.2f)},
              std::pair{mic, test::soundBuffer(i / 30.0, 1600, 0.1f)}}) {
            ASSERT_TRUE(test::waitUntil([&] { return input->isReadyForMoreMediaData(); }, 30s));
            input->append(sample);
        }
    }
    writer.flushFragment();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto extent = extentOf(scratch);
            return extent && extent->seconds >= seconds - 0.05;
        },
        30s));
    std::filesystem::copy_file(scratch, crash);
    // Half a fragment more, as a kill in the middle of a write leaves.
    const int fd = ::open(crash.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string partial = std::string("\0\0\x10\0moof", 8) + std::string(100, 'x');
    ASSERT_EQ(::write(fd, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
    ::close(fd);
    writer.cancelWriting();
}

TEST(RecordingRepair, FinishesACrashedRecordingWithItsMarksAndOnlyOnce) {
    test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "Grabaciones";
    std::filesystem::create_directories(folder);
    const std::filesystem::path video = folder / "clase.mp4";
    ASSERT_NO_FATAL_FAILURE(writeCrashImage(dir.path() / "fuente.mp4", video, 3.5));
    RecordingJournal::Contents notes;
    notes.chapters = {Chapter{1.0, QStringLiteral("Marcador 1"), std::nullopt},
                      Chapter{2.0, QStringLiteral("Marcador 2"), std::nullopt},
                      Chapter{9.0, QStringLiteral("Marcador 3"), std::nullopt}}; // after the last whole fragment
    ASSERT_TRUE(RecordingJournal::writeFile(RecordingJournal::pathFor(video), RecordingJournal::encode(notes)));
    // A journal whose video holds nothing whole: both go.
    const std::filesystem::path empty = folder / "vacía.mp4";
    {
        std::FILE* file = std::fopen(empty.c_str(), "wb");
        std::fputs("nada", file);
        std::fclose(file);
    }
    ASSERT_TRUE(RecordingJournal::writeFile(RecordingJournal::pathFor(empty), RecordingJournal::encode({})));

    Library library(folder);
    EXPECT_EQ(library.items->size(), 2u);
    RecordingRepair::finishUnfinished(library);
    ASSERT_TRUE(test::waitUntil([&] { return library.meta().contains("clase.mp4"); }, 60s));
    ASSERT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(RecordingJournal::pathFor(empty)); }, 30s));

    const LibraryMeta& meta = library.meta().at("clase.mp4");
    EXPECT_EQ(meta.markers, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(meta.titles, (QStringList{QStringLiteral("Marcador 1"), QStringLiteral("Marcador 2")}));
    // The class folder agrees with the library: the mark past the end is left out of it and its pages.
    const std::filesystem::path classFolder = ClassKit::folder(video);
    const auto record = ClassKit::readRecord(classFolder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->chapters, (std::vector<Chapter>(notes.chapters.begin(), notes.chapters.begin() + 2)));
    for (const char* page : {ClassKit::indexName, ClassKit::pageName}) {
        QFile file(QString::fromStdString((classFolder / page).string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page;
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("Marcador 2")) << page;
        EXPECT_FALSE(text.contains("Marcador 3")) << page;
    }
    const std::optional<double> duration = MediaInfo::duration(video);
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(*duration, 3.5, 0.1);
    EXPECT_NEAR(meta.duration, *duration, 1e-6);
    // An ordinary movie now, its sound mixed into one track as a stop does.
    const auto extent = extentOf(video);
    EXPECT_TRUE(!extent || extent->fragments == 0);
    const auto tracks = MediaInfo::trackCounts(video);
    ASSERT_TRUE(tracks.has_value());
    EXPECT_EQ(tracks->video, 1);
    EXPECT_EQ(tracks->audio, 1);

    EXPECT_FALSE(std::filesystem::exists(RecordingJournal::pathFor(video)));
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_FALSE(library.meta().contains("vacía.mp4"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    std::erase_if(left, [](const std::string& name) { return name == ".zelvo-studio.json" || name.starts_with("clase "); });
    EXPECT_EQ(left, std::vector<std::string>{"clase.mp4"});

    // Nothing is left to repair at the next launch.
    const auto size = std::filesystem::file_size(video);
    RecordingRepair::finishUnfinished(library);
    test::pump(300ms);
    EXPECT_EQ(std::filesystem::file_size(video), size);
}

// A launch over a folder where pipes with no writer (one per thread of Qt's global pool), a link to
// /dev/zero, a socket and a folder are named like videos, each with a journal beside it: the crashed
// recording is finished as ever, the others' journals go, and no thread is left waiting on a pipe.
TEST(RecordingRepair, EntriesThatAreNoFilesHoldNeitherTheLaunchNorThePool) {
    test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "Grabaciones";
    std::filesystem::create_directories(folder);
    const std::filesystem::path video = folder / "clase.mp4";
    ASSERT_NO_FATAL_FAILURE(writeCrashImage(dir.path() / "fuente.mp4", video, 2.0));
    RecordingJournal::Contents notes;
    notes.chapters = {Chapter{1.0, QStringLiteral("Marcador 1"), std::nullopt}};
    ASSERT_TRUE(RecordingJournal::writeFile(RecordingJournal::pathFor(video), RecordingJournal::encode(notes)));
    test::OddEntries odd(folder, QThreadPool::globalInstance()->maxThreadCount());
    for (const std::filesystem::path& entry : odd.paths()) {
        ASSERT_TRUE(RecordingJournal::writeFile(RecordingJournal::pathFor(entry), RecordingJournal::encode({})));
    }

    Library library(folder);
    for (const Recording& row : library.items.get()) {
        EXPECT_FALSE(odd.contains(row.url)) << row.url;
    }
    RecordingRepair::finishUnfinished(library);
    ASSERT_TRUE(test::waitUntil([&] { return library.meta().contains("clase.mp4"); }, 60s));
    EXPECT_EQ(library.meta().at("clase.mp4").markers, std::vector<double>{1.0});
    EXPECT_TRUE(test::globalPoolAnswers());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::none_of(odd.paths().begin(), odd.paths().end(), [](const std::filesystem::path& entry) {
                return std::filesystem::exists(RecordingJournal::pathFor(entry));
            });
        },
        30s));
    // The entries themselves are no recordings of ours to remove.
    for (const std::filesystem::path& entry : odd.paths()) {
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(entry, ec))) << entry;
    }
    EXPECT_FALSE(odd.releaseWaiting()) << "something waited to open a pipe";
    EXPECT_FALSE(odd.guiStalled()) << "the GUI thread stopped answering";
}

TEST(RecordingRepair, TheLaunchRemovesWhatWritesCutShortByACrashLeft) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path folder = dir.path() / "Grabaciones";
    const fs::path classFolder = folder / "clase · material";
    const fs::path settings = dir.path() / "ajustes";
    fs::create_directories(classFolder / ClassKit::materialName);
    fs::create_directories(settings);
    UserDefaults::setStandardFile(settings / "defaults.json");
    Library library(folder);
    const fs::path rescue = library.rescueFolders().front();
    fs::create_directories(rescue);

    const auto put = [](const fs::path& file) { QFile out(QString::fromStdString(file.string())); out.open(QIODevice::WriteOnly); };
    const fs::path copying = WholeFile::workName(classFolder / ClassKit::materialName, WholeFile::Work::copy);
    fs::create_directories(copying);
    put(copying / "a.jpg");
    const std::vector<fs::path> leftovers{folder / ".zelvo-studio.json.tmp-A1b2C3", classFolder / ".clase.json.tmp-x9Y8z7",
                                          copying, rescue / ".clase.mp4.journal.tmp-000aaa",
                                          settings / ".defaults.json.tmp-QqQqQq"};
    const std::vector<fs::path> teachers{folder / "clase.mp4", classFolder / ClassKit::materialName / "guía.pdf"};
    for (const fs::path& file : leftovers) {
        if (!fs::exists(file)) {
            put(file);
        }
    }
    for (const fs::path& file : teachers) {
        put(file);
    }
    for (const fs::path& file : leftovers) {
        fs::last_write_time(file, WholeFile::processStart() - 1min);
    }

    RecordingRepair::finishUnfinished(library);
    EXPECT_TRUE(test::waitUntil(
        [&] { return std::none_of(leftovers.begin(), leftovers.end(), [](const fs::path& file) { return fs::exists(file); }); },
        30s));
    for (const fs::path& file : leftovers) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    for (const fs::path& file : teachers) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    UserDefaults::setStandardFile(std::nullopt);
}

} // namespace
} // namespace zelvo
