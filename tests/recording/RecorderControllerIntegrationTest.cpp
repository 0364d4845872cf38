#include "recording/RecorderController.h"

#include "classkit/ClassKit.h"
#include "library/Library.h"
#include "library/LibraryView.h"
#include "library/LibraryWindow.h"
#include "platform/media/MediaInfo.h"
#include "recording/RecordingJournal.h"
#include "settings/AppName.h"
#include "settings/DiagLog.h"
#include "SmallDisk.h"
#include "TestSupport.h"
#include "DesktopFixture.h"
#include "OddEntries.h"
#include "platform/core/HostClock.h"

#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::ChangingWindow;
using test::SmallDisk;
using test::env;
using test::Tone;
using State = RecorderController::State;

// Screen mode without countdown, system sound and the harness microphone, no cameras.
Prefs& screenPrefs() {
    Prefs& prefs = Prefs::shared();
    prefs.mode = RecordMode::screen;
    prefs.countdown = false;
    prefs.cameraID = QStringLiteral("none");
    prefs.secondCameraID = QStringLiteral("none");
    prefs.micID = QString::fromStdString(env("ZELVO_TEST_MIC_SOURCE"));
    prefs.systemAudio = true;
    prefs.fps60 = false;
    return prefs;
}

// The real desktop, with every alert noted in `failures` instead of shown.
RecorderController::Environment notingAlerts(std::vector<QString>& failures) {
    RecorderController::Environment environment = RecorderController::Environment::system();
    environment.boardAvailable = [] { return false; }; // the whiteboard has tests of its own
    environment.confirm = [](const QString&, const QString&, const QString&) { return true; };
    environment.showFailure = [&failures](const QString& title, const QString& text) {
        failures.push_back(title + ": " + text);
    };
    environment.runAlert = [&failures](const QString& title, const QString& text, const QStringList&) {
        failures.push_back(title + ": " + text);
        return 1;
    };
    return environment;
}

// The alerts noted, and `library` as the recordings' library, whose window is never shown.
RecorderController::Environment filingInto(Library& library, std::vector<QString>& failures) {
    RecorderController::Environment environment = notingAlerts(failures);
    environment.library = [&library]() -> Library& { return library; };
    environment.showLibrary = [](std::optional<std::filesystem::path>) {};
    environment.hideLibrary = [] {};
    return environment;
}

// Drives the coordinator on the harness desktop with no window of its own: screen mode without
// countdown, system sound and the harness microphone, 4 s with a 1 s pause and two markers.
TEST(RecorderControllerX11, RecordsPausesMarksAndFilesTheRecording) {
    ChangingWindow window;
    ASSERT_TRUE(window.showOnScreen());

    Prefs& prefs = screenPrefs();
    std::vector<QString> failures;
    RecorderController controller(notingAlerts(failures), prefs);

    Tone system(env("ZELVO_TEST_SINK"), 440, 20);
    Tone microphone(env("ZELVO_TEST_MIC_SINK"), 1000, 20);

    const double beforeStart = HostClock::now();
    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return controller.state == State::recording || !failures.empty(); }, 30s));
    ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    ASSERT_EQ(controller.state, State::recording);
    const std::filesystem::path url = *controller.fileURL();

    // 2 s, a pause of 1 s, 1 s more: about 3 s of video. The recording takes each command when its own
    // queue gets to it, which on a loaded machine can be much later, so the file is held only to bounds
    // that hold at any speed; the pause's exact length is tested on a hand-moved clock in the unit tests.
    test::pump(1000ms);
    controller.addMarker();
    test::pump(500ms);
    controller.togglePause();
    test::pump(1000ms);
    controller.togglePause();
    test::pump(500ms);
    controller.addMarker();
    test::pump(1000ms);
    controller.stop();
    EXPECT_EQ(controller.state, State::saving);

    // The library may learn the file's length while it is written; the entry is filed with its markers.
    Library& library = Library::shared();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto entry = library.meta().find(url.filename().string());
            return entry != library.meta().end() && !entry->second.markers.empty() && controller.state == State::idle;
        },
        60s));
    const double filed = HostClock::now();
    EXPECT_TRUE(failures.empty());

    EXPECT_EQ(url.parent_path(), AppName::recordingsFolder());
    const QString name = QString::fromStdString(url.filename().string());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Grabación \\d{1,2} \\S+ \\d{4} a las \\d{2}\\.\\d{2}( \\(\\d+\\))?\\.mp4$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    // The library opens the new recording in its player page.
    ASSERT_TRUE(test::waitUntil([&] {
        const LibraryView* view = LibraryWindow::shared().view();
        return LibraryWindow::shared().isVisible() && view != nullptr && view->selected() &&
               view->selected()->url == url;
    }));
    EXPECT_EQ(library.focus.get(), std::nullopt);

    const std::optional<double> duration = MediaInfo::duration(url);
    ASSERT_TRUE(duration.has_value());
    // At least the 1.5 s before the pause; at most all the time that passed until the file was filed.
    EXPECT_GE(*duration, 1.3);
    EXPECT_LE(*duration, filed - beforeStart);
    const std::optional<MediaInfo::TrackCounts> tracks = MediaInfo::trackCounts(url);
    ASSERT_TRUE(tracks.has_value());
    EXPECT_EQ(tracks->video, 1);
    EXPECT_EQ(tracks->audio, 1) << "system sound and microphone mixed into one track";

    // The sidecar on disk, read by a fresh store.
    Library reread(library.folder());
    ASSERT_TRUE(reread.meta().contains(url.filename().string()));
    const LibraryMeta& meta = reread.meta().at(url.filename().string());
    // The file's own duration, which players show, not the recorder's clock.
    EXPECT_NEAR(meta.duration, *duration, 0.001);
    ASSERT_EQ(meta.markers.size(), 2u);
    // The first mark came a second into the recording, the second after the pause.
    EXPECT_GE(meta.markers[0], 0.9);
    EXPECT_GT(meta.markers[1], meta.markers[0]);
    EXPECT_LE(meta.markers[1], meta.duration);
    EXPECT_EQ(meta.titles, (QStringList{QStringLiteral("Marcador 1"), QStringLiteral("Marcador 2")}));
}

// Run by the test below inside a harness of its own, whose sound server it kills.
TEST(RecorderControllerSoundServer, ChildLosesTheSoundServer) {
    if (env("ZELVO_KILL_SOUND_SERVER").empty()) {
        GTEST_SKIP() << "runs only as the child of SavesAndSaysWhyWhenTheSoundServerDies";
    }
    ChangingWindow window;
    ASSERT_TRUE(window.showOnScreen());

    Prefs& prefs = screenPrefs();
    std::vector<QString> failures;
    RecorderController controller(notingAlerts(failures), prefs);
    Tone system(env("ZELVO_TEST_SINK"), 440, 20);

    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return controller.state == State::recording || !failures.empty(); }, 30s));
    ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    const std::filesystem::path url = *controller.fileURL();
    test::pump(2000ms);

    std::ifstream pidFile(std::filesystem::path(env("XDG_RUNTIME_DIR")) / "pulse" / "pid");
    pid_t server = 0;
    pidFile >> server;
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    const double killedAt = HostClock::now();

    Library& library = Library::shared();
    ASSERT_TRUE(test::waitUntil([&] { return library.meta().contains(url.filename().string()); }, 60s));
    ASSERT_TRUE(test::waitUntil([&] { return !failures.empty(); }, 10s));
    EXPECT_EQ(controller.state, State::idle);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("La grabación se detuvo: ")));
    EXPECT_TRUE(failures[0].contains(QStringLiteral("servidor de sonido"))) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("se guardó"))) << failures[0].toStdString();

    // The file holds what was recorded before the server went away.
    const std::optional<double> duration = MediaInfo::duration(url);
    ASSERT_TRUE(duration.has_value());
    EXPECT_GE(*duration, 1.5);
    EXPECT_LE(*duration, HostClock::now() - killedAt + 3.0);

    std::ifstream log(DiagLog::file());
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_NE(lines.str().find("grabación detenida: zelvo.capture -3805 "), std::string::npos) << lines.str();
}

TEST(RecorderControllerSoundServer, SavesAndSaysWhyWhenTheSoundServerDies) {
    if (!env("ZELVO_KILL_SOUND_SERVER").empty()) {
        GTEST_SKIP();
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZELVO_KILL_SOUND_SERVER", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A desktop of its own: the sound server of this one stays up for the other tests.
    child.start(QString::fromStdString(env("ZELVO_HARNESS") + "/env"),
                {QCoreApplication::applicationFilePath(),
                 "--gtest_filter=RecorderControllerSoundServer.ChildLosesTheSoundServer"});
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromUtf8(child.readAll()); // so far, if it still runs
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAll()).trimmed();
}

// The disk fills while recording: the recording ends by itself, the file keeps every whole fragment,
// plays to its end, stays in the library with its marks up to there, and the alert says how much
// was kept.
TEST(RecorderControllerX11, AFullDiskKeepsWhatWasRecorded) {
    Prefs& prefs = Prefs::shared();
    prefs.mode = RecordMode::screen;
    prefs.countdown = false;
    prefs.cameraID = QStringLiteral("none");
    prefs.secondCameraID = QStringLiteral("none");
    prefs.micID = QStringLiteral("none");
    prefs.systemAudio = true;
    prefs.fps60 = false;
    Tone system(env("ZELVO_TEST_SINK"), 440, 20);

    test::TempDir folder;
    const std::filesystem::path recordings = folder.path() / "Grabaciones";
    SmallDisk disk(recordings, 32u << 20);
    Library library(recordings);

    std::vector<QString> failures;
    RecorderController::Environment environment = RecorderController::Environment::system();
    environment.boardAvailable = [] { return false; };
    environment.confirm = [](const QString&, const QString&, const QString&) { return true; };
    environment.showFailure = [&](const QString& title, const QString& text) { failures.push_back(title + ": " + text); };
    environment.library = [&]() -> Library& { return library; };
    environment.showLibrary = [](std::optional<std::filesystem::path>) {};
    environment.hideLibrary = [] {};
    RecorderController controller(std::move(environment), prefs);

    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return controller.state == State::recording || !failures.empty(); }, 30s));
    ASSERT_EQ(controller.state, State::recording);
    const std::filesystem::path url = *controller.fileURL();
    test::pump(500ms);
    controller.addMarker();
    test::pump(2500ms);

    ASSERT_TRUE(disk.fill(url));

    ASSERT_TRUE(test::waitUntil([&] { return controller.state == State::idle; }, 30s))
        << "the writer did not stop; the file has " << std::filesystem::file_size(url) << " bytes";
    ASSERT_TRUE(test::waitUntil([&] { return !failures.empty(); }, 30s));
    ASSERT_EQ(failures.size(), 1u);
    const QString expected = disk.mounted() ? QStringLiteral(" de la grabación porque el disco se llenó.")
                                            : QStringLiteral(" de la grabación. No se pudo escribir el archivo de video");
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("La grabación se detuvo: Se guard"))) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(expected)) << failures[0].toStdString();

    // ffprobe reads the duration the header gives, and every packet decodes.
    ASSERT_TRUE(std::filesystem::exists(url));
    const QString file = QString::fromStdString(url.string());
    const double probed =
        run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                        QStringLiteral("format=duration"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), file})
            .toDouble();
    EXPECT_GT(probed, 0.5);
    // Every packet kept decodes. (The harness screen barely changes under this program's own windows, which
    // the capture leaves out, so the sound fills the fragments; the writer's own tests decode pictures.)
    const QString decoded = run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                          file, QStringLiteral("-map"), QStringLiteral("0:a"),
                                                          QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_TRUE(decoded.isEmpty()) << decoded.toStdString();
    const LibraryMeta& meta = library.meta().at(url.filename().string());
    EXPECT_NEAR(meta.duration, probed, 0.001);
    ASSERT_EQ(meta.markers.size(), 1u);
    EXPECT_LT(meta.markers[0], probed);
    const auto& rows = library.items.get();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Recording& row) { return row.url == url; }));
}

// Pipes with no writer (one per thread of Qt's global pool), a link to /dev/zero, a socket and a folder
// named like videos appear in the folder while a recording runs and the library lists it again: none is
// listed or waited on, the GUI thread and the shared pool stay free, and the recording stops and is
// filed with its marker as ever.
TEST(RecorderControllerX11, EntriesThatAreNoFilesHoldNeitherTheProgramNorARecording) {
    Prefs& prefs = screenPrefs();
    test::TempDir folder;
    const std::filesystem::path recordings = folder.path() / "Grabaciones";
    std::filesystem::create_directories(recordings);
    Library library(recordings);

    std::vector<QString> failures;
    RecorderController::Environment environment = filingInto(library, failures);
    RecorderController controller(std::move(environment), prefs);

    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return controller.state == State::recording || !failures.empty(); }, 30s));
    ASSERT_EQ(controller.state, State::recording);
    const std::filesystem::path url = *controller.fileURL();

    test::OddEntries odd(recordings, QThreadPool::globalInstance()->maxThreadCount());
    library.reload();
    for (const Recording& row : library.items.get()) {
        EXPECT_FALSE(odd.contains(row.url)) << row.url;
    }
    EXPECT_TRUE(test::globalPoolAnswers());
    controller.addMarker();
    test::pump(500ms);
    controller.stop();

    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto entry = library.meta().find(url.filename().string());
            return entry != library.meta().end() && entry->second.markers.size() == 1 && controller.state == State::idle;
        },
        60s));
    EXPECT_TRUE(failures.empty()) << failures.front().toStdString();
    EXPECT_FALSE(odd.releaseWaiting()) << "something waited to open a pipe";
    EXPECT_FALSE(odd.guiStalled()) << "the GUI thread stopped answering";
}

// A folder that stops taking new files while what is open in it can still be written, as a folder made
// read-only does: for root, whom permissions do not stop, a read-only bind mount of the folder over itself.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
        if (geteuid() == 0) {
            mounted_ = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_) {
                ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
            }
        } else {
            ::chmod(folder.c_str(), 0555);
        }
    }
    ~ReadOnlyFolder() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        } else {
            ::chmod(folder_.c_str(), 0755);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool denies() const { return ::access(folder_.c_str(), W_OK) != 0; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

QByteArray readAll(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The recordings folder removed, moved away or made read-only between two markers: the recording is kept
// whole in the rescue folder with both markers (in its journal and its class folder), the teacher is told
// once where it is, and the next recording does not take its name.
TEST(RecorderControllerX11, KeepsARecordingWhoseFolderGoesOrTurnsReadOnly) {
    Prefs& prefs = screenPrefs();
    prefs.micID = QStringLiteral("none");
    Tone system(env("ZELVO_TEST_SINK"), 440, 30);

    enum class Fault { removed, moved, readOnly };
    for (const auto& [fault, label] : std::vector<std::pair<Fault, const char*>>{
             {Fault::removed, "removed"}, {Fault::moved, "moved"}, {Fault::readOnly, "read-only"}}) {
        SCOPED_TRACE(label);
        test::TempDir folder;
        const std::filesystem::path recordings = folder.path() / "Grabaciones";
        Library library(recordings);
        std::vector<QString> failures;
        RecorderController::Environment environment = filingInto(library, failures);
        RecorderController controller(std::move(environment), prefs);

        controller.start();
        ASSERT_TRUE(
            test::waitUntil([&] { return controller.state == State::recording || !failures.empty(); }, 30s));
        ASSERT_EQ(controller.state, State::recording);
        const std::filesystem::path url = *controller.fileURL();
        test::pump(1000ms);
        controller.addMarker();
        test::pump(500ms);

        std::optional<ReadOnlyFolder> readOnly;
        switch (fault) {
        case Fault::removed:
            std::filesystem::remove_all(recordings);
            break;
        case Fault::moved:
            std::filesystem::rename(recordings, folder.path() / "Movida");
            break;
        case Fault::readOnly:
            readOnly.emplace(recordings);
            ASSERT_TRUE(readOnly->denies());
            break;
        }
        test::pump(1000ms);
        controller.addMarker();
        test::pump(1000ms);
        controller.stop();

        const std::filesystem::path rescued = library.rescueFolders().front() / url.filename();
        const std::filesystem::path journal = RecordingJournal::pathFor(rescued);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return controller.state == State::idle && !failures.empty() &&
                       std::filesystem::exists(journal);
            },
            60s))
            << (failures.empty() ? std::string("no alert") : failures.front().toStdString());

        ASSERT_EQ(failures.size(), 1u);
        EXPECT_TRUE(failures[0].startsWith(QStringLiteral("La grabación se guardó en otra carpeta: ")))
            << failures[0].toStdString();
        EXPECT_TRUE(failures[0].contains(QString::fromStdString(rescued.parent_path().string())))
            << failures[0].toStdString();

        // The whole recording, playable to its end.
        ASSERT_TRUE(std::filesystem::exists(rescued));
        const QString file = QString::fromStdString(rescued.string());
        const double probed =
            run(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file})
                .toDouble();
        const QString decoded = test::decodingErrors(rescued);
        EXPECT_TRUE(decoded.isEmpty()) << decoded.toStdString();

        // Both markers, in the journal beside it and in its class folder.
        const std::optional<RecordingJournal::Contents> contents = RecordingJournal::decode(readAll(journal));
        ASSERT_TRUE(contents.has_value());
        ASSERT_EQ(contents->chapters.size(), 2u);
        EXPECT_EQ(contents->chapters[1].title, QStringLiteral("Marcador 2"));
        // The picture is held to the stop, so the file reaches past the second marker.
        EXPECT_LT(contents->chapters[1].time, probed);
        const auto record = ClassKit::readRecord(ClassKit::folder(rescued));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->chapters.size(), 2u);

        // Nothing of it was filed under its name in the recordings folder, and the next recording is named
        // anew.
        readOnly.reset();
        EXPECT_FALSE(library.meta().contains(url.filename().string()));
        EXPECT_FALSE(std::filesystem::exists(ClassKit::folder(url)));
        const std::filesystem::path next = library.newRecordingURL();
        EXPECT_NE(next.filename(), url.filename());
    }
}

} // namespace
} // namespace zelvo
