#include "library/PlayerPage.h"

#include "LibraryFixture.h"
#include "TestSupport.h"
#include "library/Library.h"
#include "library/LibraryView.h"
#include "library/LibraryWindow.h"
#include "library/TrimBar.h"
#include "platform/defaults/UserDefaults.h"
#include "theme/StyledButton.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QCoreApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QVideoWidget>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What the screen shows in the page's video area.
QImage videoOnScreen(const PlayerPage& page) {
    const QRect area = page.videoRect();
    const QPoint origin = page.mapToGlobal(area.topLeft());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of pixels that are clearly not black.
double litShare(const QImage& image) {
    if (image.isNull()) {
        return 0;
    }
    qint64 lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            lit += qGray(row[x]) > 40 ? 1 : 0;
        }
    }
    return double(lit) / (double(image.width()) * image.height());
}

// The share of pixels that differ clearly between two pictures of the same size.
double changedShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) {
        return 1;
    }
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta = std::abs(qRed(rowA[x]) - qRed(rowB[x])) + std::abs(qGreen(rowA[x]) - qGreen(rowB[x])) +
                              std::abs(qBlue(rowA[x]) - qBlue(rowB[x]));
            changed += delta > 60 ? 1 : 0;
        }
    }
    return double(changed) / (double(a.width()) * a.height());
}

// Waits until the page's video area on screen passes `check`. The screen is read at most four times a second:
// each reading keeps this thread and the X server busy, and the player's video sink gives up when this thread
// does not answer it within a short while.
bool waitForScreen(const PlayerPage& page, const std::function<bool(const QImage&)>& check) {
    QElapsedTimer sinceRead;
    return test::waitUntil(
        [&] {
            if (sinceRead.isValid() && sinceRead.elapsed() < 250) {
                return false;
            }
            sinceRead.start();
            return check(videoOnScreen(page));
        },
        30s);
}

bool litOnScreen(const PlayerPage& page) {
    return waitForScreen(page, [](const QImage& image) { return litShare(image) > 0.3; });
}

// What the test sink plays while it runs: mono, 48 kHz.
class SinkListener {
public:
    SinkListener() {
        const char* sink = std::getenv("ZELVO_TEST_SINK");
        process_.start("parec", {"--raw", "--format=float32le", "--rate=48000", "--channels=1", "--latency-msec=20",
                                 QStringLiteral("--device=%1.monitor").arg(sink != nullptr ? sink : "")});
        // The monitor streams silence too: the first bytes say parec is connected and listening.
        process_.waitForStarted(5000);
        process_.waitForReadyRead(10000);
    }
    ~SinkListener() { process_.kill(); process_.waitForFinished(5000); }

    // Stops listening: how long the sink sounded meanwhile, in 20 ms windows.
    double stop() {
        process_.kill();
        process_.waitForFinished(5000);
        const QByteArray raw = process_.readAllStandardOutput();
        const auto* samples = reinterpret_cast<const float*>(raw.constData());
        const auto count = static_cast<size_t>(raw.size()) / sizeof(float);
        constexpr size_t window = 960;
        size_t sounding = 0;
        for (size_t start = 0; start + window <= count; start += window) {
            double sum = 0;
            for (size_t i = start; i < start + window; ++i) {
                sum += double(samples[i]) * samples[i];
            }
            const bool sounds = std::sqrt(sum / window) > 0.02;
            sounding += sounds ? 1 : 0;
        }
        return double(sounding * window) / 48000;
    }

private:
    QProcess process_;
};

// Shows the page at a window's size and waits until its player has loaded the file.
bool showLoaded(PlayerPage& page) {
    page.resize(1120, 740);
    page.show();
    return test::waitUntil(
        [&] {
            const QMediaPlayer::MediaStatus status = page.player()->mediaStatus();
            return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
        },
        30s);
}

// A recordings folder inside dir holding the sample video as "Clase.mp4".
fs::path sampleFolder(const test::TempDir& dir) {
    const fs::path folder = dir.path() / "Zelvo Studio";
    fs::create_directories(folder);
    test::copySample(folder / "Clase.mp4");
    return folder;
}

// Counts the pipelines of this process that finish a change to the NULL state (no data thread runs in
// them from then on), as GStreamer logs it, while it lives.
class StoppedPipelines {
public:
    StoppedPipelines() {
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&StoppedPipelines::log, this, nullptr);
        gst_debug_set_threshold_for_name("GST_STATES", GST_LEVEL_INFO);
    }
    ~StoppedPipelines() {
        gst_debug_set_threshold_for_name("GST_STATES", GST_LEVEL_NONE);
        gst_debug_remove_log_function(&StoppedPipelines::log);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    }
    int count() const { return count_; }

private:
    static void log(GstDebugCategory*, GstDebugLevel, const gchar*, const gchar*, gint, GObject* object,
                    GstDebugMessage* message, gpointer self) {
        const gchar* text = gst_debug_message_get(message);
        if (object != nullptr && GST_IS_PIPELINE(object) && text != nullptr &&
            std::string_view(text) == "completed state change to NULL") {
            ++static_cast<StoppedPipelines*>(self)->count_;
        }
    }
    std::atomic<int> count_ = 0;
};

// Where playback started, as bounds: positions only grow from the start, so it lies at or below every
// position reported; and the player cannot have played longer than since the action, so it lies at or above
// each position less the time since the action. On a loaded machine the first report can come late, which
// widens the bounds but never puts the start outside them.
struct PlayStart {
    qint64 atMost = 0;
    qint64 atLeast = 0;
    // Within [from - slack, from + slack] as far as the bounds can tell.
    bool near(qint64 from, qint64 slack) const { return atMost >= from - slack && atLeast <= from + slack; }
};

std::ostream& operator<<(std::ostream& out, const PlayStart& start) {
    return out << "started between " << start.atLeast << " and " << start.atMost << " ms";
}

// What the player reported after an action, on the test's clock, and the longest time the event loop went
// without a turn: a player that seems never to have played can be told from a test that was not run.
struct PlayTrace {
    QElapsedTimer clock;
    std::string events;
    qint64 lastTurn = 0;
    qint64 longestWait = 0;

    int noted = 0;

    void note(const QMediaPlayer& player) {
        if (++noted > 60) {
            return;
        }
        events += "\n  +" + std::to_string(clock.elapsed()) + " ms: state " +
                  std::to_string(player.playbackState()) + ", status " +
                  std::to_string(player.mediaStatus()) + ", position " + std::to_string(player.position()) +
                  " ms";
    }
    void turn() {
        const qint64 now = clock.elapsed();
        longestWait = std::max(longestWait, now - lastTurn);
        lastTurn = now;
    }
    std::string text() const {
        return "longest wait for the event loop " + std::to_string(longestWait) + " ms; player:" + events;
    }
};

// Watches from the action until the player has played on for half a second.
std::optional<PlayStart> startOfPlay(PlayerPage& page, const std::function<void()>& action,
                                     std::chrono::seconds bound = 30s, PlayTrace* trace = nullptr) {
    QMediaPlayer* player = page.player();
    std::vector<QMetaObject::Connection> traced;
    QTimer turns;
    if (trace != nullptr) {
        trace->clock.start();
        trace->note(*player);
        const auto noteOn = [&](auto signal) {
            traced.push_back(QObject::connect(player, signal, [=] { trace->note(*player); }));
        };
        noteOn(&QMediaPlayer::playbackStateChanged);
        noteOn(&QMediaPlayer::mediaStatusChanged);
        noteOn(&QMediaPlayer::sourceChanged);
        noteOn(&QMediaPlayer::errorOccurred);
        noteOn(&QMediaPlayer::positionChanged);
        QObject::connect(&turns, &QTimer::timeout, [=] { trace->turn(); });
        turns.start(20);
    }
    std::optional<PlayStart> start;
    std::optional<qint64> first;
    bool progressed = false;
    bool seenPlaying = false;
    QElapsedTimer sinceAction;
    const auto narrow = [&](qint64 at) {
        const qint64 earliest = at - sinceAction.elapsed();
        start = start ? PlayStart{std::min(start->atMost, at), std::max(start->atLeast, earliest)}
                      : PlayStart{at, earliest};
    };
    const auto observe = [&] {
        if (player->playbackState() != QMediaPlayer::PlayingState) {
            return;
        }
        seenPlaying = true;
        const qint64 at = player->position();
        narrow(at);
        first = first.value_or(at);
        progressed = progressed || at >= *first + 500 || player->mediaStatus() == QMediaPlayer::EndOfMedia;
    };
    // A player that played to the end has played, though it reported no position on the way: under the
    // address sanitizer on a loaded pair of cores, a player without sound reported 0 for all of a
    // nine-second play and then the end.
    const auto ended = [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && seenPlaying) {
            narrow(player->position());
            progressed = true;
        }
    };
    const std::vector<QMetaObject::Connection> connections{
        QObject::connect(player, &QMediaPlayer::positionChanged, observe),
        QObject::connect(player, &QMediaPlayer::playbackStateChanged,
                         [&](QMediaPlayer::PlaybackState state) {
                             seenPlaying = seenPlaying || state == QMediaPlayer::PlayingState;
                         }),
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, ended)};
    sinceAction.start();
    action();
    const bool played = test::waitUntil([&] { return progressed; }, bound);
    for (const auto& c : connections) {
        QObject::disconnect(c);
    }
    for (const auto& c : traced) {
        QObject::disconnect(c);
    }
    if (!played) {
        return std::nullopt;
    }
    return start;
}

} // namespace

// At quit the library window goes with its player page, and the page's pipeline stops with it: a pipeline
// left running while the process exits may load a plug-in then, and that runs the start-up code of
// libraries already shut down (libgomp then aborts the program after the recording was saved).
TEST(PlayerPageIntegrationTest, ReleasingTheLibraryWindowStopsThePlayersPipeline) {
    test::TempDir dir;
    UserDefaults::setStandardFile(dir.path() / "defaults.json");
    const fs::path folder = sampleFolder(dir);
    Library library(folder);
    ASSERT_TRUE(test::waitUntil([&] { return !library.items->empty() && library.items->front().duration > 0; }, 60s));
    LibraryWindow window(library);
    window.show(folder / "Clase.mp4");
    auto* page = qobject_cast<PlayerPage*>(window.view()->playerPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QMediaPlayer::MediaStatus status = page->player()->mediaStatus();
            return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia;
        },
        30s));

    const StoppedPipelines stopped;
    window.release();
    EXPECT_EQ(window.window(), nullptr);
    EXPECT_GE(stopped.count(), 1) << "the player's pipeline is stopped before release() returns";
    UserDefaults::setStandardFile(std::nullopt);
}

// The sample's picture (colour bars over most of the frame, a running counter) must be on screen
// whenever the page is paused: when it opens, after a seek, and after a seek past the end.
TEST(PlayerPageIntegrationTest, ThePictureShowsWhilePaused) {
    test::TempDir dir;
    Library library(sampleFolder(dir));
    ASSERT_TRUE(test::waitUntil([&] { return !library.items->empty() && library.items->front().duration > 0; }, 60s));

    PlayerPage page(library.items->front(), [] {}, library);
    // The video sink starts as the player loads the file: the screen is read once it has.
    ASSERT_TRUE(showLoaded(page)) << "status " << page.player()->mediaStatus();
    ASSERT_TRUE(litOnScreen(page)) << "lit share " << litShare(videoOnScreen(page));
    EXPECT_NE(page.player()->playbackState(), QMediaPlayer::PlayingState);

    const QImage opened = videoOnScreen(page);
    page.seek(3.5);
    EXPECT_TRUE(waitForScreen(page, [&](const QImage& now) { return changedShare(opened, now) > 0.01; }));
    EXPECT_GT(litShare(videoOnScreen(page)), 0.3);

    // Playing hands over to the player's own picture.
    page.togglePlay();
    EXPECT_TRUE(test::waitUntil([&] { return !page.showsStill(); }, 30s));
    EXPECT_TRUE(litOnScreen(page));

    // At the end the player keeps its last frame; a seek from there drops it, and a still fills in.
    ASSERT_TRUE(test::waitUntil([&] { return page.player()->mediaStatus() == QMediaPlayer::EndOfMedia; }, 60s))
        << "status " << page.player()->mediaStatus() << ", state " << page.player()->playbackState() << ", at "
        << page.player()->position() << " of " << page.player()->duration() << " ms, "
        << page.player()->errorString().toStdString();
    page.seek(1);
    EXPECT_TRUE(test::waitUntil([&] { return litOnScreen(page); }, 20s))
        << "lit share " << litShare(videoOnScreen(page));
}

// The sound plays, however long the page waited before playing: after it opened, and again after the end
// (the sample's tone is at about -21 dB).
TEST(PlayerPageIntegrationTest, ItsSoundPlaysAfterWaitingToPlay) {
    test::TempDir dir;
    Library library(sampleFolder(dir));
    ASSERT_TRUE(test::waitUntil([&] { return !library.items->empty() && library.items->front().duration > 0; }, 60s));
    PlayerPage page(library.items->front(), [] {}, library);
    ASSERT_TRUE(showLoaded(page)) << "status " << page.player()->mediaStatus();
    test::pump(3s);
    // Plays 2.5 s of the file from `from` and listens meanwhile.
    const auto playAndListen = [&](qint64 from, const char* when) {
        SinkListener listener;
        const auto start = startOfPlay(page, [&] { page.togglePlay(); });
        // The sample has a key frame each second; a seek may land on the one before.
        ASSERT_TRUE(start.has_value()) << when << ": never played";
        EXPECT_TRUE(start->near(from, 1000)) << when << ": " << *start;
        EXPECT_TRUE(test::waitUntil([&] { return page.player()->position() >= from + 2500; }, 30s)) << when;
        const double heard = listener.stop();
        // A loaded machine breaks the sound up (a fifth of it heard, at worst, on two cores running eight test
        // programs); a page that plays silent hears nothing at all.
        EXPECT_GT(heard, 0.25) << when;
    };
    playAndListen(0, "after opening");

    ASSERT_TRUE(test::waitUntil([&] { return page.player()->mediaStatus() == QMediaPlayer::EndOfMedia; }, 60s));
    test::pump(6s);
    page.seek(3);
    playAndListen(3000, "after the end");
}

// While the player has no picture the still stands in; a full-screen video stays up all the same, and
// the still comes back when the video returns to the page.
TEST(PlayerPageIntegrationTest, FullScreenKeepsTheVideoUpAndTheStillComesBackAfter) {
    test::TempDir dir;
    Library library(dir.path());
    Recording missing;
    missing.url = "/nonexistent/Clase.mp4";
    missing.created = QDateTime::currentDateTime();
    missing.duration = 10;
    PlayerPage page(missing, [] {}, library);
    page.resize(1120, 740);
    page.show();
    ASSERT_TRUE(test::waitUntil([&] { return page.isVisible() && page.showsStill(); }, 10s));
    EXPECT_FALSE(page.videoWidget()->isVisible());

    page.videoWidget()->setFullScreen(true);
    EXPECT_TRUE(page.videoWidget()->isVisible());
    page.videoWidget()->setFullScreen(false);
    EXPECT_TRUE(test::waitUntil([&] { return page.showsStill() && !page.videoWidget()->isVisible(); }, 10s));
}

// The cut replaces the file and sends the untrimmed one to the trash, so it runs with the private
// home of the test environment.
TEST(PlayerPageIntegrationTest, ApplyingATrimReloadsThePage) {
    test::TempDir dir;
    Library library(sampleFolder(dir));
    ASSERT_TRUE(test::waitUntil([&] { return !library.items->empty() && library.items->front().duration > 0; }, 60s));
    const Recording row = library.items->front();

    std::vector<Error> errors;
    PlayerPage page(row, [] {}, library);
    page.setErrorPresenter([&](const Error& error) { errors.push_back(error); });
    page.startTrim();
    page.observeTime(1);
    page.markStart();
    page.observeTime(4);
    page.markEnd();
    page.applyTrim();
    // The pool can finish a short cut before this thread runs again on a loaded machine; while it runs, the
    // button says so and the player has let go of the file.
    if (page.trimBusy()) {
        EXPECT_EQ(page.trimBar()->applyButton()->text(), QStringLiteral("Recortando…"));
        EXPECT_FALSE(page.trimBar()->applyButton()->isEnabled());
        EXPECT_TRUE(page.player()->source().isEmpty());
    }

    ASSERT_TRUE(test::waitUntil([&] { return !page.trimBusy(); }, 120s));
    for (const auto& error : errors) {
        ADD_FAILURE() << error.logText();
    }
    EXPECT_FALSE(page.trimming());
    EXPECT_NEAR(page.recording().duration, 3.0, 0.6);
    EXPECT_EQ(page.trimBar()->applyButton()->text(), QStringLiteral("Recortar video"));
    EXPECT_EQ(page.player()->source(), QUrl::fromLocalFile(QString::fromStdString(row.url.string())));
    EXPECT_NEAR(test::probeDuration(row.url), 3.0, 0.6);
}

} // namespace zelvo

namespace zelvo {

// A chip, a seek and "Ver cómo queda" play from their own time: on a page that has not played yet, and
// after the video has played to its end (where the player still reports the end while it is sought).
TEST(PlayerPageIntegrationTest, PlaybackStartsWhereItWasAskedTo) {
    test::TempDir dir;
    Library library(sampleFolder(dir));
    ASSERT_TRUE(test::waitUntil([&] { return !library.items->empty() && library.items->front().duration > 0; }, 60s));
    Recording row = library.items->front();
    row.markers = {3.5};
    row.markerTitles = {QStringLiteral("Marcador 1")};

    struct Case {
        const char* name;
        bool fromEnd;
        std::function<void(PlayerPage&)> action;
        qint64 at;
    };
    const std::vector<Case> cases = {
        {"chip on a fresh page", false, [](PlayerPage& page) { page.markerChips()[0]->click(); }, 3500},
        {"chip after the end", true, [](PlayerPage& page) { page.markerChips()[0]->click(); }, 3500},
        {"seek and play on a fresh page", false, [](PlayerPage& page) { page.seek(2.5); page.togglePlay(); }, 2500},
        {"seek and play after the end", true, [](PlayerPage& page) { page.seek(2.5); page.togglePlay(); }, 2500},
        {"preview on a fresh page", false, [](PlayerPage& page) {
             page.startTrim();
             page.observeTime(3.5);
             page.markStart();
             page.preview();
         }, 3500},
        {"preview after the end", true, [](PlayerPage& page) {
             page.startTrim();
             page.observeTime(3.5);
             page.markStart();
             page.preview();
         }, 3500},
    };
    for (const Case& c : cases) {
        PlayerPage page(row, [] {}, library);
        ASSERT_TRUE(showLoaded(page)) << c.name;
        if (c.fromEnd) {
            page.togglePlay();
            ASSERT_TRUE(test::waitUntil([&] { return page.player()->mediaStatus() == QMediaPlayer::EndOfMedia; }, 60s))
                << c.name;
        }
        const auto start = startOfPlay(page, [&] { c.action(page); });
        ASSERT_TRUE(start.has_value()) << c.name << ": never played";
        // The sample has a key frame each second; a seek may land on the one before.
        EXPECT_TRUE(start->near(c.at, 1000)) << c.name << ": " << *start;
    }
}

} // namespace zelvo

namespace zelvo {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

TEST(PlayerPageSoundServer, ChildPlaysWithoutTheSoundServer) {
    if (environment("ZELVO_KILL_SOUND_SERVER").empty()) {
        GTEST_SKIP() << "runs only as the child of AGoodFilePlaysAfterTheSoundServerDied";
    }
    test::TempDir dir;
    Library library(sampleFolder(dir));
    ASSERT_TRUE(test::waitUntil([&] { return !library.items->empty() && library.items->front().duration > 0; }, 60s));

    std::ifstream pidFile(fs::path(environment("XDG_RUNTIME_DIR")) / "pulse" / "pid");
    pid_t server = 0;
    pidFile >> server;
    ASSERT_GT(server, 0);
    // One page knew the server, the next one opens after it has gone.
    auto before = std::make_unique<PlayerPage>(library.items->front(), [] {}, library);
    ASSERT_TRUE(showLoaded(*before));
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    ASSERT_TRUE(test::waitUntil([&] { return ::kill(server, 0) != 0; }, 10s));

    for (const bool opensAfter : {false, true}) {
        std::unique_ptr<PlayerPage> page;
        if (opensAfter) {
            before.reset();
            page = std::make_unique<PlayerPage>(library.items->front(), [] {}, library);
            ASSERT_TRUE(showLoaded(*page)) << "status " << page->player()->mediaStatus();
        }
        PlayerPage& shown = opensAfter ? *page : *before;
        // The player fails on its sound and is loaded again without it before it plays: under the address
        // sanitizer on a loaded pair of cores, the page opened before took longer than 30 s.
        PlayTrace trace;
        const auto start = startOfPlay(
            shown, [&] { shown.togglePlay(); }, 90s, &trace);
        EXPECT_TRUE(start.has_value())
            << (opensAfter ? "opened after" : "opened before") << ": never played; error \""
            << shown.player()->errorString().toStdString() << "\"; " << trace.text();
        EXPECT_EQ(shown.stillMessage(), QString()) << (opensAfter ? "opened after" : "opened before");
        EXPECT_TRUE(test::waitUntil([&] { return !shown.showsStill(); }, 30s));
    }
}

// A good file still plays, in picture, when the sound server has gone away, and the page does not call
// it broken.
TEST(PlayerPageSoundServer, AGoodFilePlaysAfterTheSoundServerDied) {
    if (!environment("ZELVO_KILL_SOUND_SERVER").empty()) {
        GTEST_SKIP();
    }
    QProcess child;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("ZELVO_KILL_SOUND_SERVER", "1");
    child.setProcessEnvironment(variables);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A desktop of its own: the sound server of this one stays up for the other tests.
    child.start(QString::fromStdString(environment("ZELVO_HARNESS") + "/env"),
                {QCoreApplication::applicationFilePath(),
                 "--gtest_filter=PlayerPageSoundServer.ChildPlaysWithoutTheSoundServer"});
    // Longer than the child's own waits add up to (about 400 s), which a loaded machine can need.
    const bool finished = child.waitForFinished(600000);
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace zelvo
