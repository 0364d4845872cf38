#include "library/Library.h"

#include "LibraryFixture.h"
#include "OddEntries.h"
#include "SmallDisk.h"
#include "TestSupport.h"
#include "WriteFailureWatch.h"
#include "classkit/ClassKit.h"
#include "library/FolderListing.h"
#include "library/Sidecar.h"
#include "platform/core/Error.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <thread>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class LibraryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path folder = dir.path() / "Zelvo Studio";

    void SetUp() override { fs::create_directories(folder); }

    // Files made one after another, so that their creation dates differ.
    void makeInOrder(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            test::writeFile(folder / name);
            std::this_thread::sleep_for(20ms);
        }
    }

    static int errorCode(const std::function<void()>& work) {
        try {
            work();
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "ZelvoStudio");
            return error.code();
        }
        return 0;
    }
};

} // namespace

TEST_F(LibraryTest, ListsVisibleVideosNewestFirst) {
    makeInOrder({"a.mp4", "b.MOV", "c.m4v", "d.avi", ".oculto.mp4", "notas.txt", "sin extension"});
    fs::create_directories(folder / "carpeta.mp4");
    test::writeFile(folder / Sidecar::kFileName, "{}");

    Library library(folder);

    EXPECT_EQ(test::rowNames(library), (std::vector<std::string>{"c.m4v", "b.MOV", "a.mp4"}));
    for (const Recording& row : library.items.get()) {
        EXPECT_EQ(row.size, 1);
        EXPECT_EQ(row.duration, 0);
        EXPECT_TRUE(row.created.isValid());
    }
    EXPECT_EQ(library.items->front().title(), QStringLiteral("c"));
}

TEST_F(LibraryTest, RowsTakeTheirSidecarEntry) {
    makeInOrder({"con.mp4", "sin.mp4", "nulos.mp4"});
    test::writeFile(folder / Sidecar::kFileName,
                    R"({"con.mp4":{"duration":42.5,"markers":[1,2],"titles":["Uno"],"driveLink":"https:\/\/d\/x"},)"
                    R"("nulos.mp4":{"duration":8,"markers":[3],"titles":null,"driveLink":null},)"
                    R"("borrado.mp4":{"duration":9,"markers":[]}})");

    Library library(folder);

    const auto& rows = library.items.get();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].url.filename(), "nulos.mp4");
    EXPECT_EQ(rows[0].duration, 8);
    EXPECT_TRUE(rows[0].markerTitles.isEmpty());
    EXPECT_FALSE(rows[0].driveLink);
    EXPECT_EQ(rows[2].url.filename(), "con.mp4");
    EXPECT_EQ(rows[2].duration, 42.5);
    EXPECT_EQ(rows[2].markers, (std::vector<double>{1, 2}));
    EXPECT_EQ(rows[2].markerTitles, QStringList{"Uno"});
    EXPECT_EQ(rows[2].driveLink, QStringLiteral("https://d/x"));
    // An entry of a file that is gone stays for a file of that name.
    EXPECT_EQ(library.meta().count("borrado.mp4"), 1u);
}

TEST_F(LibraryTest, ADamagedSidecarIsKeptAsideAndItsGoodEntriesStay) {
    makeInOrder({"bien.mp4", "mal.mp4"});
    const QByteArray damaged = R"({"bien.mp4":{"duration":5,"markers":[]},"mal.mp4":{"duration":6}})";
    test::writeFile(folder / Sidecar::kFileName, damaged);

    Library library(folder);
    EXPECT_EQ(library.meta().count("bien.mp4"), 1u);
    EXPECT_EQ(library.meta().count("mal.mp4"), 0u);

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".zelvo-studio.json.bad-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside.front()), damaged);
    EXPECT_EQ(test::rowNames(library), (std::vector<std::string>{"mal.mp4", "bien.mp4"}));

    // The next save writes what is in memory; the copy aside stays.
    library.setDriveLink(QStringLiteral("https://d/1"), folder / "bien.mp4");
    EXPECT_TRUE(fs::exists(aside.front()));
    const auto saved = Sidecar::decode(test::readFile(folder / Sidecar::kFileName));
    EXPECT_FALSE(saved.damaged);
    EXPECT_EQ(saved.entries.at("bien.mp4").duration, 5);
}

TEST_F(LibraryTest, ASidecarThatCannotBeOpenedIsMovedAside) {
    makeInOrder({"a.mp4"});
    fs::create_directories(folder / Sidecar::kFileName / "dentro");

    Library library(folder);
    EXPECT_TRUE(library.meta().empty());
    library.setDriveLink(QStringLiteral("https://d/a"), folder / "a.mp4");

    EXPECT_EQ(Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries.count("a.mp4"), 1u);
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".zelvo-studio.json.bad-")) {
            ++aside;
            EXPECT_TRUE(fs::exists(entry.path() / "dentro"));
        }
    }
    EXPECT_EQ(aside, 1);
}

// The disk fills before a save: the sidecar on the disk stays as it was, byte for byte, whether nothing
// or a part of the new one would fit; nothing else is left in the folder, and the teacher is told once.
TEST_F(LibraryTest, AFullDiskKeepsThePreviousSidecarWholeAndTellsOnce) {
    for (const size_t room : {size_t{8192}, size_t{0}}) {
        SCOPED_TRACE(room);
        test::TempDir disk;
        const fs::path videos = disk.path() / "Zelvo Studio";
        test::SmallDisk small(videos, 1 << 20);
        if (!small.mounted()) {
            GTEST_SKIP() << "a tmpfs needs root";
        }
        test::WriteFailureWatch watch(dir.path() / ("app-" + std::to_string(room) + ".log"));
        QByteArray previous = "{";
        for (int n = 0; n < 300; ++n) {
            previous += QStringLiteral("\"clase %1.mp4\":{\"duration\":%1.5,\"markers\":[1,2,3],\"titles\":[\"Guía\","
                                       "\"Ejercicio\",\"Resumen\"]},")
                            .arg(n)
                            .toUtf8();
        }
        previous.back() = '}';
        test::writeFile(videos / Sidecar::kFileName, previous);
        test::writeFile(videos / "clase 1.mp4");
        Library library(videos);
        ASSERT_EQ(library.meta().size(), 300u);

        ASSERT_TRUE(small.leaveRoom(room));
        library.setDriveLink(QStringLiteral("https://drive/1"), videos / "clase 1.mp4");
        library.add(videos / "clase 1.mp4", 12, {4, 8}, {"Marcador 1", "Marcador 2"});

        EXPECT_EQ(test::readFile(videos / Sidecar::kFileName), previous);
        EXPECT_EQ(test::namesUnder(videos), (std::set<std::string>{Sidecar::kFileName, "clase 1.mp4"}));
        EXPECT_EQ(library.meta().at("clase 1.mp4").markers, (std::vector<double>{4, 8})) << "memory keeps it";
        ASSERT_EQ(watch.shown().size(), 1);
        const QString file = QString::fromStdString((videos / Sidecar::kFileName).string());
        EXPECT_TRUE(watch.notices[0].contains(file)) << watch.notices[0].toStdString();
        EXPECT_EQ(watch.log().count(file), 2) << watch.log().toStdString();
    }
}

// No room for a copy of a damaged sidecar: the damaged file itself is moved aside whole, never copied in part.
TEST_F(LibraryTest, ADamagedSidecarOnAFullDiskIsMovedAsideWhole) {
    test::TempDir disk;
    const fs::path videos = disk.path() / "Zelvo Studio";
    test::SmallDisk small(videos, 1 << 20);
    if (!small.mounted()) {
        GTEST_SKIP() << "a tmpfs needs root";
    }
    test::WriteFailureWatch watch(dir.path() / "app.log");
    QByteArray damaged = "{";
    for (int n = 0; n < 300; ++n) {
        damaged += QStringLiteral("\"clase %1.mp4\":{\"duration\":%1,\"markers\":[1,2,3]},").arg(n).toUtf8();
    }
    damaged += "\"rota.mp4\":{\"duration\":1}}";
    test::writeFile(videos / Sidecar::kFileName, damaged);
    ASSERT_TRUE(small.leaveRoom(4096));

    Library library(videos);

    EXPECT_EQ(library.meta().size(), 300u);
    const std::set<std::string> names = test::namesUnder(videos);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names.begin()->starts_with(".zelvo-studio.json.bad-")) << *names.begin();
    EXPECT_EQ(test::readFile(videos / *names.begin()), damaged);
}

TEST_F(LibraryTest, LearnsDurationsAndPosterFrames) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    test::copySample(folder / "clase.mp4");
    test::writeFile(folder / "roto.mp4", "no es un video");

    Library library(folder);
    const fs::path video = folder / "clase.mp4";
    const fs::path broken = folder / "roto.mp4";

    ASSERT_TRUE(test::waitUntil(
        [&] {
            return library.thumbnails->contains(video) && !library.isLoadingThumbnail(broken) &&
                   library.meta().contains("clase.mp4");
        },
        60s));
    EXPECT_EQ(library.thumbnails->at(video).size(), QSize(320, 240));
    EXPECT_FALSE(library.thumbnails->contains(broken));
    EXPECT_NEAR(library.meta().at("clase.mp4").duration, 6.0, 0.1);
    EXPECT_FALSE(library.meta().contains("roto.mp4"));
    const auto row = std::find_if(library.items->begin(), library.items->end(),
                                  [&](const Recording& r) { return r.url == video; });
    ASSERT_NE(row, library.items->end());
    EXPECT_NEAR(row->duration, 6.0, 0.1);

    ASSERT_TRUE(test::waitUntil(
        [&] { return Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries.contains("clase.mp4"); },
        10s));
    EXPECT_NEAR(Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries.at("clase.mp4").duration, 6.0,
                0.1);
}


// Pipes with no writer, a link to /dev/zero, a socket and a folder named like videos, and a pipe where
// the sidecar should be: none is listed or waited on, and the real video is read as ever.
TEST_F(LibraryTest, EntriesThatAreNoFilesAreLeftOutAndNeverWaitedOn) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    const fs::path video = folder / "clase.mp4";
    test::copySample(video);
    test::OddEntries odd(folder, 2);
    odd.addPipe(folder / Sidecar::kFileName);

    Library library(folder);
    EXPECT_EQ(test::rowNames(library), std::vector<std::string>{"clase.mp4"});
    ASSERT_TRUE(test::waitUntil([&] { return library.thumbnails->contains(video) && library.meta().contains("clase.mp4"); },
                                60s));
    // The watcher's listing after a change sees them no more than the first did.
    test::writeFile(folder / "otra.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return library.items->size() == 2; }, 20s));
    EXPECT_EQ(test::rowNames(library), (std::vector<std::string>{"otra.mp4", "clase.mp4"}));
    EXPECT_FALSE(odd.releaseWaiting()) << "something waited to open a pipe";
    EXPECT_FALSE(odd.guiStalled()) << "the GUI thread stopped answering";

    // The pipe in the sidecar's place is set aside, and the next save writes a file there.
    library.setDriveLink(QStringLiteral("https://d/c"), video);
    EXPECT_EQ(Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries.count("clase.mp4"), 1u);
}

// Posters stay in memory for every recording listed: a large video's poster is kept at the size a card
// shows it with on this screen (pixel scale 1), not at the video's.
TEST_F(LibraryTest, KeepsPostersAtTheSizeACardShowsThem) {
    QProcess ffmpeg;
    const fs::path video = folder / "grande.mp4";
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30",
                  "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", QString::fromStdString(video.string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0) << "ffmpeg is needed";

    Library library(folder);
    ASSERT_TRUE(test::waitUntil([&] { return library.thumbnails->contains(video); }, 60s));
    EXPECT_EQ(library.thumbnails->at(video).size(), QSize(390, 219));
}

// A video whose journal lies beside it is still being recorded (or waits to be finished): what it
// holds so far is no duration, and a discarded recording must leave no entry behind.
TEST_F(LibraryTest, AVideoBeingRecordedGetsItsDurationOnlyOnceFinished) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    const fs::path video = folder / "grabando.mp4";
    test::copySample(video);
    test::writeFile(FolderListing::journalPath(video), "{}");

    Library library(folder);
    ASSERT_TRUE(test::waitUntil([&] { return library.thumbnails->contains(video); }, 60s));
    test::pump(300ms);
    EXPECT_FALSE(library.meta().contains("grabando.mp4"));
    EXPECT_EQ(library.items->front().duration, 0);

    fs::remove(FolderListing::journalPath(video));
    library.reload();
    ASSERT_TRUE(test::waitUntil([&] { return library.meta().contains("grabando.mp4"); }, 60s));
    EXPECT_NEAR(library.items->front().duration, 6.0, 0.1);
}

TEST_F(LibraryTest, ADurationLearnedJustBeforeQuittingIsSaved) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    test::copySample(folder / "clase.mp4");
    Library library(folder);
    ASSERT_TRUE(test::waitUntil([&] { return library.meta().contains("clase.mp4"); }, 60s));
    // The program quits before the short wait that gathers a run of durations into one save ends.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    const auto saved = Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries;
    ASSERT_TRUE(saved.contains("clase.mp4"));
    EXPECT_NEAR(saved.at("clase.mp4").duration, 6.0, 0.1);
}

TEST_F(LibraryTest, UnreadableVideosAreMarkedAndCanStillBeRenamed) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    test::copySample(folder / "clase.mp4");
    const QByteArray sample = test::readFile(folder / "clase.mp4");
    test::writeFile(folder / "vacio.mp4", "");
    test::writeFile(folder / "cortado.mp4", sample.left(sample.size() / 3));
    test::writeFile(folder / "texto.mp4", "no es un video");

    Library library(folder);
    const auto rowOf = [&](const std::string& name) {
        const auto found = std::find_if(library.items->begin(), library.items->end(),
                                        [&](const Recording& r) { return r.url.filename() == name; });
        return found == library.items->end() ? Recording{} : *found;
    };
    const std::vector<std::string> broken{"vacio.mp4", "cortado.mp4", "texto.mp4"};
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return library.thumbnails->contains(folder / "clase.mp4") &&
                   std::all_of(broken.begin(), broken.end(), [&](const auto& name) { return rowOf(name).unreadable; });
        },
        60s));
    EXPECT_FALSE(rowOf("clase.mp4").unreadable);

    // Renaming is not refused; the new name is read again and keeps the mark.
    const fs::path renamed = library.rename(rowOf("texto.mp4"), QStringLiteral("otro"));
    EXPECT_EQ(renamed, folder / "otro.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return rowOf("otro.mp4").unreadable; }, 60s));
}

TEST_F(LibraryTest, WatcherListsAgainOnlyWhenEntriesChange) {
    makeInOrder({"grabando.mp4"});
    Library library(folder);
    // A listing is a change of the names; the rows' details (such as a file found unreadable) may change alone.
    int listings = 0;
    std::vector<std::string> listed = test::rowNames(library);
    library.items.observe(&library, [&](const std::vector<Recording>& rows) {
        std::vector<std::string> names;
        for (const Recording& row : rows) {
            names.push_back(row.url.filename().string());
        }
        if (names != listed) {
            listed = std::move(names);
            ++listings;
        }
    });

    // A file that grows, as while a recording is written, lists nothing again.
    QFile growing(QString::fromStdString((folder / "grabando.mp4").string()));
    ASSERT_TRUE(growing.open(QIODevice::Append));
    for (int i = 0; i < 10; ++i) {
        growing.write(QByteArray(4096, 'x'));
        growing.flush();
        test::pump(100ms);
    }
    test::pump(1000ms);
    EXPECT_EQ(listings, 0);

    // A burst of new files gives one listing.
    makeInOrder({"nuevo 1.mp4", "nuevo 2.mp4", "nuevo 3.mp4"});
    ASSERT_TRUE(test::waitUntil([&] { return library.items->size() == 4; }, 10s));
    test::pump(1500ms);
    EXPECT_EQ(listings, 1);

    fs::rename(folder / "nuevo 1.mp4", folder / "renombrado.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return listings == 2; }, 10s));
    const auto names = test::rowNames(library);
    EXPECT_NE(std::find(names.begin(), names.end(), "renombrado.mp4"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "nuevo 1.mp4"), names.end());
}

TEST_F(LibraryTest, AVideoWrittenInPlaceIsReadOnceTheWritingPauses) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    const QByteArray bytes = test::readFile(test::sampleVideo());
    Library library(folder);
    const fs::path video = folder / "copiado.mp4";

    // Copied in by hand: listed as soon as it appears, unreadable while only half of it is there.
    QFile copy(QString::fromStdString(video.string()));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(bytes.left(bytes.size() / 2));
    copy.flush();
    ASSERT_TRUE(test::waitUntil([&] { return library.items->size() == 1; }, 10s));
    copy.write(bytes.mid(bytes.size() / 2));
    copy.close();

    ASSERT_TRUE(test::waitUntil(
        [&] {
            return library.items->size() == 1 && library.items->front().size == bytes.size() &&
                   library.items->front().duration > 0 && library.thumbnails->contains(video);
        },
        30s));
    EXPECT_NEAR(library.items->front().duration, 6.0, 0.1);
}

// The recording under way is listed and can be taken for unreadable while a fragment is being written; filed
// whole, it is readable at once: the page opened on it loads it once, with no reload when the poster comes.
TEST_F(LibraryTest, ARecordingFiledWholeIsNoLongerUnreadable) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    Library library(folder);
    const fs::path video = folder / "nueva.mp4";
    test::writeFile(video, "aún sin cuadros");
    library.reload();
    const auto unreadable = [&] { return !library.items->empty() && library.items->front().unreadable; };
    ASSERT_TRUE(test::waitUntil(unreadable, 60s));

    const QByteArray bytes = test::readFile(test::sampleVideo());
    QFile file(QString::fromStdString(video.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    library.add(video, 6, {}, {});
    ASSERT_EQ(library.items->size(), 1u);
    EXPECT_FALSE(unreadable());
    EXPECT_TRUE(test::waitUntil([&] { return library.thumbnails->contains(video); }, 30s));
    EXPECT_FALSE(unreadable());
}

TEST_F(LibraryTest, NamesNewRecordingsInSpanish) {
    EXPECT_EQ(Library::recordingBaseName(QDateTime(QDate(2026, 3, 7), QTime(9, 5))),
              QStringLiteral("Grabación 7 mar 2026 a las 09.05"));
    EXPECT_EQ(Library::recordingBaseName(QDateTime(QDate(2025, 9, 21), QTime(17, 40))),
              QStringLiteral("Grabación 21 sept 2025 a las 17.40"));

    Library library(folder);
    fs::path first;
    fs::path third;
    // Retried when the minute turns between two calls.
    for (int attempt = 0; attempt < 3; ++attempt) {
        first = library.newRecordingURL();
        test::writeFile(first);
        test::writeFile(fs::path(first).replace_extension().string() + " (2).mp4");
        third = library.newRecordingURL();
        if (third.string() == fs::path(first).replace_extension().string() + " (3).mp4") {
            break;
        }
    }
    EXPECT_EQ(first.parent_path(), folder);
    EXPECT_TRUE(first.filename().string().starts_with("Grabación "));
    EXPECT_EQ(third.string(), fs::path(first).replace_extension().string() + " (3).mp4");
}

// A new recording never takes a name an older one still uses, wherever the older one's video, journal,
// class folder or sidecar entry lies: it would take over that one's marks and class material.
TEST_F(LibraryTest, ANameStaysTakenWhileAnyOfItsEntriesIsLeft) {
    const std::vector<std::pair<std::string, std::function<void(Library&, const fs::path&)>>> entries{
        {"video", [](Library&, const fs::path& video) { test::writeFile(video); }},
        {"journal",
         [](Library&, const fs::path& video) { test::writeFile(FolderListing::journalPath(video)); }},
        {"class folder",
         [](Library&, const fs::path& video) { fs::create_directories(ClassKit::folder(video)); }},
        {"sidecar entry",
         [](Library& library, const fs::path& video) { library.add(video, 3, {1}, {"Marcador 1"}); }},
        {"rescued video",
         [](Library& library, const fs::path& video) {
             fs::create_directories(library.rescueFolders().front());
             test::writeFile(library.rescueFolders().front() / video.filename());
         }},
        {"rescued class folder",
         [](Library& library, const fs::path& video) {
             fs::create_directories(ClassKit::folder(library.rescueFolders().front() / video.filename()));
         }},
    };
    for (const auto& [entry, leave] : entries) {
        SCOPED_TRACE(entry);
        const fs::path recordings = dir.path() / entry / "Zelvo Studio";
        Library library(recordings);
        const fs::path first = library.newRecordingURL();
        leave(library, first);
        const fs::path next = library.newRecordingURL();
        EXPECT_EQ(next.parent_path(), recordings);
        // The same minute gives the numbered name; a minute that turned meanwhile gives another one.
        EXPECT_NE(next.filename(), first.filename());
        EXPECT_FALSE(fs::exists(next));
    }
    const fs::path recordings = dir.path() / "Zelvo Studio";
    EXPECT_EQ(Library(recordings).rescueFolders().front(), dir.path() / "Zelvo Studio (rescatadas)");
}

TEST_F(LibraryTest, TheFolderComesBackWhenTheNextRecordingIsNamed) {
    Library library(folder);
    fs::remove_all(folder);
    const fs::path next = library.newRecordingURL();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(next.parent_path(), folder);

    // The folder is watched again.
    test::writeFile(folder / "externo.mp4");
    EXPECT_TRUE(test::waitUntil([&] { return library.items->size() == 1; }, 10s));
}

TEST_F(LibraryTest, AddFilesAndFocusesARecording) {
    Library library(folder);
    const fs::path video = folder / "Grabación.mp4";
    test::writeFile(video);
    library.setDriveLink(QStringLiteral("https://viejo"), video);

    library.add(video, 12.5, {1.5, 4}, {"Marcador 1", "Guía"});

    EXPECT_EQ(library.focus.get(), video);
    ASSERT_EQ(library.items->size(), 1u);
    const Recording& row = library.items->front();
    EXPECT_EQ(row.duration, 12.5);
    EXPECT_EQ(row.markers, (std::vector<double>{1.5, 4}));
    EXPECT_EQ(row.markerTitles, (QStringList{"Marcador 1", "Guía"}));
    EXPECT_FALSE(row.driveLink) << "the old entry is replaced whole";
    EXPECT_EQ(Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries.at("Grabación.mp4"),
              (LibraryMeta{12.5, {1.5, 4}, QStringList{"Marcador 1", "Guía"}, std::nullopt}));

    library.add(video, 3, {}, {});
    EXPECT_FALSE(library.meta().at("Grabación.mp4").titles);
}

TEST_F(LibraryTest, DriveLinkWithoutEntryKeepsTheRowDuration) {
    makeInOrder({"a.mp4"});
    test::writeFile(folder / Sidecar::kFileName, R"({"a.mp4":{"duration":30,"markers":[]}})");
    Library library(folder);
    test::writeFile(folder / "b.mp4");
    library.reload();

    library.setDriveLink(QStringLiteral("https://drive/b"), folder / "b.mp4");

    EXPECT_EQ(library.meta().at("b.mp4"), (LibraryMeta{0, {}, std::nullopt, QStringLiteral("https://drive/b")}));
    const auto row = std::find_if(library.items->begin(), library.items->end(),
                                  [&](const Recording& r) { return r.url == folder / "b.mp4"; });
    ASSERT_NE(row, library.items->end());
    EXPECT_EQ(row->driveLink, QStringLiteral("https://drive/b"));
}

TEST_F(LibraryTest, RenameCleansTheNameOrRefusesIt) {
    struct Case {
        QString typed;
        std::string expected; // file name after the call, or "" for an error
        int code;
    };
    const QString tooLong = QString(244, QLatin1Char('a'));
    const QString longest = QString(243, QLatin1Char('a'));
    const Case cases[] = {
        {"   \n", "Clase.mp4", 0},
        {" Clase ", "Clase.mp4", 0},
        {"Clase 3/4: repaso", "Clase 3-4. repaso.mp4", 0},
        {"Repaso.mp4", "Repaso.mp4.mp4", 0},
        {longest, longest.toStdString() + ".mp4", 0},
        {"Ocupado", "", Library::nameTaken},
        {".oculto", "", Library::nameHidden},
        {"..", "", Library::nameHidden},
        {QStringLiteral("con") + QChar(0) + "nulo", "", Library::nameInvalid},
        {tooLong, "", Library::nameTooLong},
    };
    for (const Case& c : cases) {
        test::TempDir caseDir;
        const fs::path caseFolder = caseDir.path();
        test::writeFile(caseFolder / "Clase.mp4");
        test::writeFile(caseFolder / "Ocupado.mp4");
        Library library(caseFolder);
        const Recording row = *std::find_if(library.items->begin(), library.items->end(),
                                            [&](const Recording& r) { return r.title() == "Clase"; });
        fs::path result;
        const int code = errorCode([&] { result = library.rename(row, c.typed); });
        EXPECT_EQ(code, c.code) << c.typed.toStdString();
        if (c.code == 0) {
            EXPECT_EQ(result, caseFolder / c.expected) << c.typed.toStdString();
            EXPECT_TRUE(fs::exists(caseFolder / c.expected)) << c.typed.toStdString();
        } else {
            EXPECT_TRUE(fs::exists(caseFolder / "Clase.mp4")) << c.typed.toStdString();
            EXPECT_EQ(library.items->size(), 2u);
        }
    }
}

TEST_F(LibraryTest, RenameCarriesEntryPosterFrameAndClassFolder) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    const fs::path video = folder / "Clase.mp4";
    test::copySample(video);
    test::writeFile(folder / "Nuevo.mp4");
    test::writeFile(folder / Sidecar::kFileName,
                    R"({"Clase.mp4":{"duration":6,"markers":[2],"titles":["Uno"],"driveLink":"https:\/\/d"},)"
                    R"("Repaso.mp4":{"duration":99,"markers":[]}})");
    ASSERT_TRUE(ClassKit::writeFolder(video, {}, {Chapter{2, "Uno", std::nullopt}}, false));
    Library library(folder);
    ASSERT_TRUE(test::waitUntil([&] { return library.thumbnails->contains(video); }, 60s));
    const Recording row = *std::find_if(library.items->begin(), library.items->end(),
                                        [&](const Recording& r) { return r.url == video; });
    ASSERT_TRUE(row.classFolder());

    const fs::path renamed = library.rename(row, QStringLiteral("Repaso"));

    EXPECT_EQ(renamed, folder / "Repaso.mp4");
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(library.meta().contains("Clase.mp4"));
    EXPECT_EQ(library.meta().at("Repaso.mp4"), (LibraryMeta{6, {2}, QStringList{"Uno"}, QStringLiteral("https://d")}));
    EXPECT_TRUE(library.thumbnails->contains(renamed));
    EXPECT_FALSE(library.thumbnails->contains(video));
    EXPECT_FALSE(fs::exists(folder / "Clase · material"));
    const auto record = ClassKit::readRecord(folder / "Repaso · material");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->video, QStringLiteral("Repaso.mp4"));
    const auto newRow = std::find_if(library.items->begin(), library.items->end(),
                                     [&](const Recording& r) { return r.url == renamed; });
    ASSERT_NE(newRow, library.items->end());
    EXPECT_EQ(newRow->classFolder(), folder / "Repaso · material");
    EXPECT_EQ(Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries.count("Repaso.mp4"), 1u);
}

TEST_F(LibraryTest, RenameBringsTheClassPageAlongWhenItsRecordIsDamaged) {
    const fs::path video = folder / "Clase.mp4";
    test::writeFile(video);
    // The second marker has no title, as in a sidecar from before titles were kept.
    test::writeFile(folder / Sidecar::kFileName, R"({"Clase.mp4":{"duration":60,"markers":[2,30],"titles":["Uno"]}})");
    ASSERT_TRUE(ClassKit::writeFolder(video, {}, {Chapter{2, "Uno", std::nullopt}}, false));
    test::writeFile(folder / "Clase · material" / ".clase.json", "{\"video\":\"Clase.mp4\",\"ite");
    Library library(folder);
    ASSERT_EQ(library.items->size(), 1u);

    ASSERT_EQ(library.rename(library.items->front(), QStringLiteral("Repaso")), folder / "Repaso.mp4");

    const fs::path moved = folder / "Repaso · material";
    const QByteArray page = test::readFile(moved / ClassKit::pageName);
    EXPECT_TRUE(page.contains(R"(src="../Repaso.mp4")"));
    EXPECT_FALSE(page.contains("Clase.mp4"));
    const auto record = ClassKit::readRecord(moved);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->video, QStringLiteral("Repaso.mp4"));
    EXPECT_EQ(record->chapters, (std::vector<Chapter>{{2, "Uno", std::nullopt}, {30, "Marcador 2", std::nullopt}}));
    EXPECT_EQ(ClassKit::indexText(*record), QString::fromUtf8(test::readFile(moved / ClassKit::indexName)));
    // The damaged record is kept aside, whole.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(moved)) {
        if (entry.path().filename().string().starts_with(".clase.json.bad-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), QByteArray("{\"video\":\"Clase.mp4\",\"ite"));
}

TEST_F(LibraryTest, CopyPutsTheFileOnTheClipboard) {
    Library library(folder);
    library.copyToPasteboard(folder / "Clase 1.mp4");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().toLocalFile().toStdString(), (folder / "Clase 1.mp4").string());
}

} // namespace zelvo
