#include "recording/RecorderController.h"

#include "library/Library.h"
#include "library/LibraryView.h"
#include "library/LibraryWindow.h"
#include "platform/media/MediaInfo.h"
#include "settings/AppName.h"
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

#include <cmath>
#include <numbers>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::ChangingWindow;
using test::env;
using test::Tone;
using State = RecorderController::State;

// Drives the coordinator on the harness desktop with no window of its own: screen mode without
// countdown, system sound and the harness microphone, 4 s with a 1 s pause and two markers.
TEST(RecorderControllerX11, RecordsPausesMarksAndFilesTheRecording) {
    ChangingWindow window;
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));

    Prefs& prefs = Prefs::shared();
    prefs.mode = RecordMode::screen;
    prefs.countdown = false;
    prefs.cameraID = QStringLiteral("none");
    prefs.secondCameraID = QStringLiteral("none");
    prefs.micID = QString::fromStdString(env("ZELVO_TEST_MIC_SOURCE"));
    prefs.systemAudio = true;
    prefs.fps60 = false;

    std::vector<QString> failures;
    RecorderController::Environment environment = RecorderController::Environment::system();
    environment.boardAvailable = [] { return false; }; // the whiteboard has tests of its own
    environment.confirm = [](const QString&, const QString&, const QString&) { return true; };
    environment.showFailure = [&](const QString& title, const QString& text) { failures.push_back(title + ": " + text); };
    environment.runAlert = [&](const QString& title, const QString& text, const QStringList&) {
        failures.push_back(title + ": " + text);
        return 1;
    };
    RecorderController controller(std::move(environment), prefs);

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

    Library& library = Library::shared();
    ASSERT_TRUE(test::waitUntil(
        [&] { return library.meta().contains(url.filename().string()) && controller.state == State::idle; }, 60s));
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
    // Counted from the commands' times, which under load can differ from the file's by some tenths.
    EXPECT_GE(meta.duration, 1.3);
    EXPECT_LE(meta.duration, filed - beforeStart);
    ASSERT_EQ(meta.markers.size(), 2u);
    // The first mark came a second into the recording, the second after the pause.
    EXPECT_GE(meta.markers[0], 0.9);
    EXPECT_GT(meta.markers[1], meta.markers[0]);
    EXPECT_LE(meta.markers[1], meta.duration);
    EXPECT_EQ(meta.titles, (QStringList{QStringLiteral("Marcador 1"), QStringLiteral("Marcador 2")}));
}

} // namespace
} // namespace zelvo
