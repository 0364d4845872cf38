#include "recording/RecorderController.h"

#include "library/Library.h"
#include "library/LibraryView.h"
#include "library/LibraryWindow.h"
#include "platform/media/MediaInfo.h"
#include "settings/AppName.h"
#include "settings/DiagLog.h"
#include "TestSupport.h"
#include "DesktopFixture.h"
#include "platform/core/HostClock.h"

#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::ChangingWindow;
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

// Drives the coordinator on the harness desktop with no window of its own: screen mode without
// countdown, system sound and the harness microphone, 4 s with a 1 s pause and two markers.
TEST(RecorderControllerX11, RecordsPausesMarksAndFilesTheRecording) {
    ChangingWindow window;
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));

    Prefs& prefs = screenPrefs();
    std::vector<QString> failures;
    RecorderController controller(notingAlerts(failures), prefs);

    Tone system(env("ZELVO_TEST_SINK"), 440, 20);
    Tone microphone(env("ZELVO_TEST_MIC_SINK"), 1000, 20);

    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return controller.state == State::recording || !failures.empty(); }, 30s));
    ASSERT_TRUE(failures.empty()) << failures.front().toStdString();
    ASSERT_EQ(controller.state, State::recording);
    const std::filesystem::path url = *controller.fileURL();

    // 2 s, a pause of 1 s, 1 s more: 3 s of video. On a loaded machine the waits can run long, so the
    // file is held to the time that really passed between the commands.
    const double started = HostClock::now();
    test::pump(1000ms);
    controller.addMarker();
    test::pump(500ms);
    controller.togglePause();
    const double paused = HostClock::now();
    test::pump(1000ms);
    controller.togglePause();
    const double resumed = HostClock::now();
    test::pump(500ms);
    controller.addMarker();
    test::pump(1000ms);
    controller.stop();
    const double recorded = (paused - started) + (HostClock::now() - resumed);
    EXPECT_EQ(controller.state, State::saving);

    Library& library = Library::shared();
    ASSERT_TRUE(test::waitUntil([&] { return library.meta().contains(url.filename().string()); }, 60s));
    EXPECT_EQ(controller.state, State::idle);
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
    EXPECT_NEAR(recorded, 3.0, 0.5) << "the waits themselves ran far too long";
    // The capture ends when the recording's own queue gets to the stop, which on a loaded machine can
    // be some tenths of a second after the command; a pause that was not kept would add a whole second.
    EXPECT_GE(*duration, recorded - 0.2);
    EXPECT_LE(*duration, recorded + 0.5);
    const std::optional<MediaInfo::TrackCounts> tracks = MediaInfo::trackCounts(url);
    ASSERT_TRUE(tracks.has_value());
    EXPECT_EQ(tracks->video, 1);
    EXPECT_EQ(tracks->audio, 1) << "system sound and microphone mixed into one track";

    // The sidecar on disk, read by a fresh store.
    Library reread(library.folder());
    ASSERT_TRUE(reread.meta().contains(url.filename().string()));
    const LibraryMeta& meta = reread.meta().at(url.filename().string());
    EXPECT_NEAR(meta.duration, 3.0, 0.2);
    ASSERT_EQ(meta.markers.size(), 2u);
    EXPECT_NEAR(meta.markers[0], 1.0, 0.25);
    EXPECT_NEAR(meta.markers[1], 2.0, 0.25);
    EXPECT_EQ(meta.titles, (QStringList{QStringLiteral("Marcador 1"), QStringLiteral("Marcador 2")}));
}

// Run by the test below inside a harness of its own, whose sound server it kills.
TEST(RecorderControllerSoundServer, ChildLosesTheSoundServer) {
    if (env("ZELVO_KILL_SOUND_SERVER").empty()) {
        GTEST_SKIP() << "runs only as the child of SavesAndSaysWhyWhenTheSoundServerDies";
    }
    ChangingWindow window;
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));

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
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace zelvo
