#include "app/SingleInstance.h"
#include "library/Sidecar.h"
#include "platform/input/X11HotKeys.h"
#include "platform/media/FragmentedFile.h"
#include "platform/media/MediaInfo.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// The real program, started as a user would under the private desktop, driven by real key presses.
class AppEndToEndIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        ASSERT_FALSE(config.isEmpty()) << "runs inside tests/harness/env";
        QDir().mkpath(config + QStringLiteral("/zelvo-studio"));
        settingsFile = config + QStringLiteral("/zelvo-studio/defaults.json");
        recordings = QDir::homePath() + QStringLiteral("/Videos/Zelvo Studio");
        QDir(recordings).removeRecursively();
        QFile::remove(settingsFile);
        // The program's error output is kept for the checks at its exit, and passed on as it comes.
        QObject::connect(&app, &QProcess::readyReadStandardError, &app, [this] {
            const QByteArray chunk = app.readAllStandardError();
            errors += chunk;
            std::fwrite(chunk.constData(), 1, static_cast<size_t>(chunk.size()), stderr);
        });
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    // The settings, with a whiteboard port of this run's own.
    void seed(const QByteArray& json) {
        QJsonObject settings = QJsonDocument::fromJson(json).object();
        QTcpServer free;
        ASSERT_TRUE(free.listen(QHostAddress::LocalHost, 0));
        settings.insert(QStringLiteral("doduzez.puerto"), free.serverPort());
        writeSettings(QJsonDocument(settings).toJson(QJsonDocument::Compact));
    }

    // The settings file exactly as given, damaged or not.
    void writeSettings(const QByteArray& bytes) {
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QString program() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/zelvo-studio");
    }

    // `settled`: returns once the windows have had a moment to map and paint, else as soon as the program answers.
    void launch(bool settled = true) {
        ASSERT_TRUE(QFile::exists(program())) << program().toStdString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVO_TEST_HOOKS"), QStringLiteral("1"));
        if (!hookLog.isEmpty()) {
            environment.insert(QStringLiteral("ZELVO_TEST_HOOK_LOG"), hookLog);
        }
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        app.start(program(), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        // It answers on its socket once the launch sequence has run: Control-G is taken, the windows shown.
        // On two cores shared by eight test programs a launch has taken over 30 s.
        ASSERT_TRUE(test::waitUntil([&] { return state() == QLatin1String("idle"); }, 90s));
        if (settled) {
            test::pump(1000ms); // the windows map and paint
            ASSERT_FALSE(canGrab('g'));
        }
    }

    // The moments the program noted in the hook log, in order, without the stalls it measured.
    QStringList hookEvents() const {
        QFile file(hookLog);
        QStringList events;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QString event = QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
                if (!event.isEmpty() && !event.startsWith(QStringLiteral("bloqueo ")) && !event.startsWith(QStringLiteral("pila "))) {
                    events << event;
                }
            }
        }
        return events;
    }

    // Whether this process, another X client, can take Control + key now. Only asked while the program
    // is not taking keys itself, so that the probe never stands in its way.
    static bool canGrab(char key) {
        X11HotKeys probe;
        const bool free = probe.registerKey(99, key, [] {}) == HotKeys::statusOK;
        probe.unregisterKey(99);
        return free;
    }

    // Bounded: a key that does not go through fails here instead of holding the run until ctest ends it.
    static void press(const char* keys) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
        ASSERT_TRUE(xdotool.waitForFinished(30000)) << "xdotool key " << keys << " did not end";
        ASSERT_EQ(xdotool.exitCode(), 0);
    }

    static QString output(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    // The program's windows on screen that pass `check`, given their xwininfo and xprop descriptions.
    static bool shown(const std::function<bool(const QString& info, const QString& properties)>& check) {
        const QStringList windows = output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                     QStringLiteral("--classname"), QStringLiteral("zelvo-studio")})
                                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return std::any_of(windows.begin(), windows.end(), [&check](const QString& window) {
            return check(output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}),
                         output(QStringLiteral("xprop"), {QStringLiteral("-id"), window}));
        });
    }

    // A menu (a window the window manager never sees) or an alert of the program is up: it takes the
    // keys pressed for the program, so the keys wait for it.
    static bool menuShown() {
        return shown([](const QString& info, const QString&) { return info.contains(QStringLiteral("Override Redirect State: yes")); });
    }
    static bool alertShown() {
        return shown([](const QString&, const QString& properties) {
            return properties.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
        });
    }

    // Waits for a menu or alert, takes its picture and closes it with `key`.
    static void shootAndClose(bool (*up)(), const QString& name, const char* key) {
        ASSERT_TRUE(test::waitUntil(up, 30s)) << name.toStdString();
        test::pump(500ms); // it paints
        screenshot(name);
        press(key);
        ASSERT_TRUE(test::waitUntil([up] { return !up(); }, 30s)) << name.toStdString();
    }

    static void statusMenuShot(const QString& name) {
        send(QStringLiteral("status-menu"));
        shootAndClose(menuShown, name, "Escape");
    }

    static void send(const QString& request) {
        const SingleInstance client;
        ASSERT_TRUE(client.sendToRunning(request));
    }

    static void screenshot(const QString& name) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    QStringList videos() const {
        return QDir(recordings).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
    }

    QJsonObject sidecar() const {
        QFile file(recordings + QLatin1Char('/') + QString::fromLatin1(Sidecar::kFileName));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // Every process below `pid`, children first.
    static std::vector<qint64> descendants(qint64 pid) {
        std::vector<qint64> found;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 child = entry.toLongLong(&number);
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (!number || !stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            // "pid (name) state ppid …"; the name may hold blanks, so read after its closing parenthesis.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == pid) {
                found.push_back(child);
                const std::vector<qint64> below = descendants(child);
                found.insert(found.end(), below.begin(), below.end());
            }
        }
        return found;
    }

    static QString state() { return SingleInstance().ask(QStringLiteral("state"), 1000).value_or(QString()); }

    // The recording keys are taken one pass of the program's loop after the recording starts.
    static bool recordingStarted() {
        const bool started = test::waitUntil([] { return state() == QLatin1String("recording"); }, 30s);
        test::pump(500ms);
        return started;
    }

    bool waitForExit() {
        const bool clean = test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 30s) &&
                           app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
        // The web engine names a page still there when its profile goes at exit.
        EXPECT_FALSE(errors.contains("WebEnginePage still not deleted"));
        QFile log(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Zelvo Studio/app.log"));
        EXPECT_FALSE(log.open(QIODevice::ReadOnly) && log.readAll().contains("entorno:"))
            << "a variable was added to the environment while threads ran";
        return clean;
    }

    QProcess app;
    QString hookLog; // where the program notes its moments; none unless set before launch()
    QByteArray errors;
    QString settingsFile;
    QString recordings;
};

TEST_F(AppEndToEndIntegrationTest, FirstRunGreetsWithTheWelcomeWindow) {
    seed(R"({"countdown": false, "mode": "screen"})");
    launch();

    // The window carries the class its desktop entry names and the program's icon, so a taskbar groups it.
    QString windows;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            windows = output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--classname"), QStringLiteral("zelvo-studio")});
            return !windows.trimmed().isEmpty();
        },
        30s));
    screenshot(QStringLiteral("welcome-window"));
    const QString window = windows.split(QLatin1Char('\n'), Qt::SkipEmptyParts).first();
    EXPECT_TRUE(output(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")})
                    .contains(QStringLiteral("_NET_WM_ICON(CARDINAL) =")));

    // A second launch hands over to the running program and ends. It starts as the first did, which can
    // take most of the 90 s a launch is given on a loaded pair of cores under the address sanitizer.
    QProcess second;
    second.start(program(), {});
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running);

    send(QStringLiteral("quit")); // idle: quits at once
    EXPECT_TRUE(waitForExit());
}

TEST_F(AppEndToEndIntegrationTest, ControlGRecordsControlMMarksAndQuitWaits) {
    seed(R"({"onboarded": true, "countdown": false, "mode": "screen"})");
    launch();
    ASSERT_NO_FATAL_FAILURE(statusMenuShot(QStringLiteral("status-menu-idle")));
    EXPECT_TRUE(canGrab('m')); // no recording: Control-M belongs to whoever wants it

    QElapsedTimer sinceStart;
    sinceStart.start();
    press("ctrl+g");
    ASSERT_TRUE(recordingStarted());
    QElapsedTimer recording;
    recording.start();
    EXPECT_FALSE(canGrab('m'));
    press("ctrl+m");
    test::pump(1000ms);

    // A quit during the recording is refused; the program and the recording go on.
    send(QStringLiteral("quit"));
    ASSERT_NO_FATAL_FAILURE(shootAndClose(alertShown, QStringLiteral("quit-refused"), "Return"));
    EXPECT_EQ(state(), QStringLiteral("recording"));
    EXPECT_EQ(app.state(), QProcess::Running);
    test::pump(std::max(400ms, 2100ms - std::chrono::milliseconds(recording.elapsed())));

    press("ctrl+g");
    ASSERT_TRUE(test::waitUntil([&] { return !videos().isEmpty() && sidecar().contains(videos().first()); }, 60s));
    const double filed = static_cast<double>(sinceStart.elapsed()) / 1000.0;
    const QString name = videos().first();
    const auto duration = MediaInfo::duration((recordings + QLatin1Char('/') + name).toStdString());
    ASSERT_TRUE(duration.has_value());
    // At least the 2.1 s waited after the recording started; at most the time until the file was filed.
    EXPECT_GT(*duration, 2.0);
    EXPECT_LT(*duration, filed);
    const QJsonObject entry = sidecar().value(name).toObject();
    EXPECT_NEAR(entry.value(QStringLiteral("duration")).toDouble(), *duration, 0.5);
    const QJsonArray markers = entry.value(QStringLiteral("markers")).toArray();
    ASSERT_EQ(markers.size(), 1);
    EXPECT_GT(markers.at(0).toDouble(), 0.5);
    EXPECT_LT(markers.at(0).toDouble(), *duration);

    // The recording keys are given back; Control-G stays with the program.
    ASSERT_TRUE(test::waitUntil([&] { return canGrab('m'); }, 10s));
    EXPECT_TRUE(canGrab('p'));
    EXPECT_FALSE(canGrab('g'));

    ASSERT_NO_FATAL_FAILURE(statusMenuShot(QStringLiteral("status-menu-after")));
    app.terminate();
    EXPECT_TRUE(waitForExit());
}

// Whether the board's page is on the screen: the board's colour over most of the screen above the control
// bar, and something of the page's own (its tools) on it. Before that the board is bare navy, or not up.
bool boardPageOnScreen() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QColor navy(15, 42, 33);
    const int above = screen.height() - 140; // the control bar's band at the bottom
    int board = 0;
    int drawn = 0;
    int samples = 0;
    for (int y = 0; y < above; y += 4) {
        for (int x = 0; x < screen.width(); x += 4) {
            const QColor c = screen.pixelColor(x, y);
            const int off = std::max({std::abs(c.red() - navy.red()), std::abs(c.green() - navy.green()),
                                      std::abs(c.blue() - navy.blue())});
            ++samples;
            if (off <= 4) {
                ++board;
            } else if (std::max({c.red(), c.green(), c.blue()}) > 12) {
                ++drawn;
            }
        }
    }
    return board > samples / 2 && drawn > 0;
}

// Control-B mid-sentence: the board's server is up and its pages drawn ahead once the program is idle after
// launch, so the page shows in the first recording and again in the next one, after the board was shown.
TEST_F(AppEndToEndIntegrationTest, ControlBShowsTheBoardsPageAtOnce) {
    seed(R"({"onboarded": true, "countdown": false, "mode": "screen"})");
    const quint16 port = static_cast<quint16>(
        QJsonDocument::fromJson([&] {
            QFile file(settingsFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }())
            .object()
            .value(QStringLiteral("doduzez.puerto"))
            .toInt());
    launch();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(500);
        },
        30s))
        << "the board's server starts once the program is idle after launch";

    for (int recording = 1; recording <= 2; ++recording) {
        SCOPED_TRACE("recording " + std::to_string(recording));
        press("ctrl+g");
        ASSERT_TRUE(recordingStarted());
        test::pump(1000ms);
        ASSERT_FALSE(boardPageOnScreen());
        press("ctrl+b");
        // That it shows, not how fast: a loaded machine's speed decides no test.
        ASSERT_TRUE(test::waitUntil(boardPageOnScreen, 30s));
        screenshot(QStringLiteral("board-shown-%1").arg(recording));
        press("ctrl+g");
        ASSERT_TRUE(test::waitUntil([&] { return videos().size() == recording && state() == QLatin1String("idle"); }, 60s));
    }
    app.terminate();
    EXPECT_TRUE(waitForExit());
}

TEST_F(AppEndToEndIntegrationTest, TerminationDuringARecordingSavesItFirst) {
    seed(R"({"onboarded": true, "countdown": false, "mode": "screen"})");
    launch();
    press("ctrl+g");
    ASSERT_TRUE(recordingStarted());
    test::pump(1000ms);
    app.terminate(); // SIGTERM, as the session sends at logout
    EXPECT_TRUE(waitForExit());
    ASSERT_EQ(videos().size(), 1);
    EXPECT_TRUE(sidecar().contains(videos().first()));
    const auto duration = MediaInfo::duration((recordings + QLatin1Char('/') + videos().first()).toStdString());
    ASSERT_TRUE(duration.has_value());
    EXPECT_GT(*duration, 1.0);
}

TEST_F(AppEndToEndIntegrationTest, DamagedSettingsAreSetAsideAndTheProgramStillRecords) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool record; // one recording is enough to show the program works on the fresh settings
    };
    const Case cases[] = {
        {"nested 200000 levels", "{\"a\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}", true},
        {"cut short", R"({"onboarded": true, "countdown": fal)", false},
        {"not JSON", "esto no es JSON", false},
        {"50 MB of brackets", QByteArray(50 * 1024 * 1024, '['), false},
    };
    const QDir configFolder = QFileInfo(settingsFile).dir();
    const QString log = qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Zelvo Studio/app.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& old : configFolder.entryList({QStringLiteral("defaults.json.bad-*")}, QDir::Files)) {
            QFile::remove(configFolder.filePath(old));
        }
        QFile::remove(log);
        writeSettings(c.bytes);
        launch();
        if (HasFatalFailure()) {
            return;
        }
        const QStringList aside = configFolder.entryList({QStringLiteral("defaults.json.bad-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile copy(configFolder.filePath(aside.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(copy.readAll() == c.bytes);
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(logFile.readAll()).contains(copy.fileName()));
        if (c.record) {
            screenshot(QStringLiteral("damaged-settings-notice"));
            press("ctrl+g");
            ASSERT_TRUE(recordingStarted());
            test::pump(1000ms);
            press("ctrl+g");
            ASSERT_TRUE(
                test::waitUntil([&] { return !videos().isEmpty() && sidecar().contains(videos().first()); }, 60s));
        }
        send(QStringLiteral("quit"));
        EXPECT_TRUE(waitForExit());
        QDir(recordings).removeRecursively();
    }
}

TEST_F(AppEndToEndIntegrationTest, TerminationDuringTheCountdownStartsNothing) {
    seed(R"({"onboarded": true, "countdown": true, "mode": "screen"})");
    launch();
    press("ctrl+g");
    ASSERT_TRUE(test::waitUntil([] { return state() == QLatin1String("preparing"); }, 10s));
    test::pump(500ms); // the countdown is up
    app.terminate();
    EXPECT_TRUE(waitForExit());
    EXPECT_TRUE(videos().isEmpty());
    EXPECT_TRUE(sidecar().isEmpty());
}

// Control-G the moment the program answers: what the launch makes ahead for later (the board's web engine and
// its pages, seconds of the GUI thread on a busy machine) no longer comes in the middle of the start it began.
TEST_F(AppEndToEndIntegrationTest, ControlGRightAfterLaunchStartsWithoutTheBoardsWarmUp) {
    seed(R"({"onboarded": true, "countdown": true, "mode": "screen"})");
    hookLog = QDir::homePath() + QStringLiteral("/momentos.log");
    QFile::remove(hookLog);
    launch(false);
    press("ctrl+g");
    ASSERT_TRUE(recordingStarted()); // after the countdown, which outlasts the pause before the warm-ups
    const QStringList events = hookEvents();
    const qsizetype pressed = events.indexOf(QStringLiteral("control-g"));
    ASSERT_GE(pressed, 0) << events.join(u'|').toStdString();
    EXPECT_FALSE(events.mid(pressed).contains(QStringLiteral("pizarra preparada"))) << events.join(u'|').toStdString();
    app.terminate();
    EXPECT_TRUE(waitForExit());
    EXPECT_EQ(videos().size(), 1);
}

// kill -9 eight seconds into a recording with two markers: the next launch finishes the file into an
// ordinary movie whose duration every reader agrees on, and files it with both markers.
TEST_F(AppEndToEndIntegrationTest, ARecordingCutByACrashIsFinishedAtTheNextLaunch) {
    seed(R"({"onboarded": true, "countdown": false, "mode": "screen"})");
    launch();
    const auto pressed = std::chrono::steady_clock::now();
    press("ctrl+g");
    ASSERT_TRUE(recordingStarted());
    const auto started = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    ASSERT_TRUE(test::waitUntil([&] { return videos().size() == 1; }, 10s));
    const QString journal = recordings + QStringLiteral("/.") + videos().first() + QStringLiteral(".diario.json");
    const auto journaledChapters = [&] {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly)
                   ? QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("chapters")).toArray()
                   : QJsonArray();
    };
    const auto journaledMarkers = [&] { return journaledChapters().size(); };
    // Each press is waited for until the journal holds it, so the second comes at least 2 s after the
    // first was taken, however late a loaded machine takes them.
    test::pump(2000ms);
    const double firstPress = since();
    press("ctrl+m");
    ASSERT_TRUE(test::waitUntil([&] { return journaledMarkers() == 1; }, 20s));
    test::pump(2000ms);
    press("ctrl+m");
    ASSERT_TRUE(test::waitUntil([&] { return journaledMarkers() == 2; }, 20s));
    const double secondTaken = since();
    test::pump(std::chrono::duration_cast<std::chrono::milliseconds>(started + 8s - std::chrono::steady_clock::now()));
    // A loaded machine's encoder runs seconds behind: the file on disk holds the second mark before the
    // kill, or the repair rightly drops it.
    const double secondMark = journaledChapters().at(1).toObject().value(QStringLiteral("time")).toDouble();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QFile file(recordings + QLatin1Char('/') + videos().first());
            const auto extent = file.open(QIODevice::ReadOnly) ? FragmentedFile::scan(file.handle()) : std::nullopt;
            return extent && extent->seconds > secondMark;
        },
        60s));
    // The program dies at once; its helper processes (the web engine's) would outlive it, so they go too.
    const std::vector<qint64> helpers = descendants(app.processId());
    // The recording began after the press: it cannot hold more than the time from there to the kill.
    const double recordedAtMost = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    app.kill();
    ASSERT_TRUE(app.waitForFinished(10000));
    for (const qint64 pid : helpers) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    ASSERT_EQ(videos().size(), 1);
    const QString name = videos().first();
    EXPECT_TRUE(QFile::exists(journal));
    EXPECT_FALSE(sidecar().contains(name));

    launch();
    ASSERT_TRUE(test::waitUntil([&] { return sidecar().contains(name); }, 60s));
    EXPECT_EQ(videos(), QStringList{name}) << "the repair left a second video";
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(journal); }, 10s));
    const QString file = recordings + QLatin1Char('/') + name;

    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                            QStringLiteral("format=duration"), QStringLiteral("-of"),
                                            QStringLiteral("csv=p=0"), file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const double probed = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().toDouble();
    EXPECT_GT(probed, 6.0);
    EXPECT_LT(probed, recordedAtMost);

    QMediaPlayer player;
    player.setSource(QUrl::fromLocalFile(file));
    ASSERT_TRUE(test::waitUntil([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, 30s))
        << player.errorString().toStdString();
    EXPECT_NEAR(static_cast<double>(player.duration()) / 1000.0, probed, 0.1);

    const QJsonObject entry = sidecar().value(name).toObject();
    EXPECT_NEAR(entry.value(QStringLiteral("duration")).toDouble(), probed, 0.1);
    const QJsonArray markers = entry.value(QStringLiteral("markers")).toArray();
    const QJsonArray titles = entry.value(QStringLiteral("titles")).toArray();
    ASSERT_EQ(markers.size(), 2);
    // Where the presses were taken in the recording: at least the 2 s waited between them apart, at most
    // the time from the first press to the second being journaled, both inside the file.
    EXPECT_GT(markers.at(0).toDouble(), 1.0);
    const double apart = markers.at(1).toDouble() - markers.at(0).toDouble();
    EXPECT_GE(apart, 1.95);
    EXPECT_LE(apart, secondTaken - firstPress + 0.1);
    EXPECT_LT(markers.at(1).toDouble(), probed);
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles.at(0).toString(), QStringLiteral("Marcador 1"));
    EXPECT_EQ(titles.at(1).toString(), QStringLiteral("Marcador 2"));

    send(QStringLiteral("quit"));
    EXPECT_TRUE(waitForExit());
}

} // namespace
} // namespace zelvo
