#include "app/SingleInstance.h"
#include "library/Sidecar.h"
#include "platform/input/X11HotKeys.h"
#include "platform/media/MediaInfo.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <chrono>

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
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    void seed(const QByteArray& json) {
        QFile file(settingsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    static QString program() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/zelvo-studio");
    }

    void launch() {
        ASSERT_TRUE(QFile::exists(program())) << program().toStdString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELVO_TEST_HOOKS"), QStringLiteral("1"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(program(), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        // It answers on its socket once the launch sequence has run: Control-G is taken, the windows shown.
        ASSERT_TRUE(test::waitUntil([&] { return state() == QLatin1String("idle"); }, 30s));
        test::pump(1000ms); // the windows map and paint
        ASSERT_FALSE(canGrab('g'));
    }

    // Whether this process, another X client, can take Control + key now. Only asked while the program
    // is not taking keys itself, so that the probe never stands in its way.
    static bool canGrab(char key) {
        X11HotKeys probe;
        const bool free = probe.registerKey(99, key, [] {}) == HotKeys::statusOK;
        probe.unregisterKey(99);
        return free;
    }

    static void press(const char* keys) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}), 0);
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

    static QString state() { return SingleInstance().ask(QStringLiteral("state"), 1000).value_or(QString()); }

    // The recording keys are taken one pass of the program's loop after the recording starts.
    static bool recordingStarted() {
        const bool started = test::waitUntil([] { return state() == QLatin1String("recording"); }, 30s);
        test::pump(500ms);
        return started;
    }

    bool waitForExit() {
        return test::waitUntil([&] { return app.state() == QProcess::NotRunning; }, 30s) &&
               app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0;
    }

    QProcess app;
    QString settingsFile;
    QString recordings;
};

TEST_F(AppEndToEndIntegrationTest, FirstRunGreetsWithTheWelcomeWindow) {
    seed(R"({"countdown": false, "mode": "screen"})");
    launch();
    screenshot(QStringLiteral("welcome-window"));

    // A second launch hands over to the running program and ends.
    QProcess second;
    second.start(program(), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running);

    send(QStringLiteral("quit")); // idle: quits at once
    EXPECT_TRUE(waitForExit());
}

TEST_F(AppEndToEndIntegrationTest, ControlGRecordsControlMMarksAndQuitWaits) {
    seed(R"({"onboarded": true, "countdown": false, "mode": "screen"})");
    launch();
    send(QStringLiteral("status-menu"));
    test::pump(1000ms);
    screenshot(QStringLiteral("status-menu-idle"));
    press("Escape");
    EXPECT_TRUE(canGrab('m')); // no recording: Control-M belongs to whoever wants it

    QElapsedTimer sinceStart;
    sinceStart.start();
    press("ctrl+g");
    ASSERT_TRUE(recordingStarted());
    EXPECT_FALSE(canGrab('m'));
    press("ctrl+m");
    test::pump(1000ms);

    // A quit during the recording is refused; the program and the recording go on.
    send(QStringLiteral("quit"));
    test::pump(700ms);
    screenshot(QStringLiteral("quit-refused"));
    EXPECT_EQ(state(), QStringLiteral("recording"));
    press("Return");
    EXPECT_EQ(app.state(), QProcess::Running);
    test::pump(400ms);

    press("ctrl+g");
    ASSERT_TRUE(test::waitUntil([&] { return !videos().isEmpty() && sidecar().contains(videos().first()); }, 60s));
    const double filed = static_cast<double>(sinceStart.elapsed()) / 1000.0;
    const QString name = videos().first();
    const auto duration = MediaInfo::duration((recordings + QLatin1Char('/') + name).toStdString());
    ASSERT_TRUE(duration.has_value());
    // At least the 2.1 s waited between the two presses; at most the time until the file was filed.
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

    send(QStringLiteral("status-menu"));
    test::pump(1000ms);
    screenshot(QStringLiteral("status-menu-after"));
    press("Escape");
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

} // namespace
} // namespace zelvo
