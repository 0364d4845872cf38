// Times the start and the stop of a recording in the real program, as a teacher meets them: screen mode
// (or, with --mode camera, the screen with a camera bubble from a PipeWire test camera; with --mode cam, that
// camera alone), microphone and
// system sound, countdown off, Control-G pressed through the X server. The program notes its moments (the
// key, the first and the last frame written, every GUI-thread stall over 20 ms) in the file its test hooks
// name; this program reads them on the same host clock. The program and the desktop's servers run on the
// measured cores, this program and the camera on the helper cores (BENCH_CORES, BENCH_HELPER_CORES: see
// bench/common.sh).
//
//   bench_start [--mode screen|camera|cam] [--recordings N] [--idle-before SECONDS] [--wm openbox|xfwm4|none]
// BENCH_START_EVENTS=1 also lists every noted moment of each recording. Prints last the first start.

#include "app/SingleInstance.h"
#include "platform/core/HostClock.h"

#include "../BenchCores.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using zelvo::HostClock::now;

struct Event {
    double time = 0;
    QString name;
    double stallMs = 0; // "bloqueo <ms> ms"
};

struct Options {
    int recordings = 4;
    double idleBefore = 3.0;
    double recordSeconds = 2.0;
    bool camera = false;
    bool cameraAlone = false;
};

constexpr const char* kCameraNode = "zelvo_bench_camara";

bool waitUntil(const std::function<bool()>& done, double seconds) {
    const double until = now() + seconds;
    while (!done()) {
        if (now() > until) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

QString state() { return zelvo::SingleInstance().ask(QStringLiteral("state"), 1000).value_or(QString()); }

std::vector<Event> readEvents(const QString& path) {
    std::vector<Event> events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return events;
    }
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const qsizetype space = raw.indexOf(' ');
        if (space < 0) {
            continue;
        }
        Event event{raw.left(space).toDouble(), QString::fromUtf8(raw.mid(space + 1)), 0};
        if (event.name.startsWith(QStringLiteral("bloqueo "))) {
            event.stallMs = event.name.section(QLatin1Char(' '), 1, 1).toDouble();
            event.name = QStringLiteral("bloqueo");
        }
        events.push_back(event);
    }
    return events;
}

std::optional<double> firstAfter(const std::vector<Event>& events, const QString& name, double from) {
    for (const Event& event : events) {
        if (event.name == name && event.time >= from) {
            return event.time;
        }
    }
    return std::nullopt;
}

double longestStall(const std::vector<Event>& events, double from, double to) {
    double longest = 0;
    for (const Event& event : events) {
        if (event.name == QLatin1String("bloqueo") && event.time + event.stallMs / 1000.0 >= from && event.time <= to) {
            longest = std::max(longest, event.stallMs);
        }
    }
    return longest;
}

// CPU-seconds the program's GUI thread (its first thread) has used: a figure the machine's load barely moves.
double guiThreadCpu(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK))
                              : 0;
}

// Control-G typed through the X server's test extension from this process, so that the time taken starts at
// the key itself rather than at a helper program's launch (xdotool takes about 10 ms to get there).
class Keyboard {
public:
    Keyboard() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        control_ = firstKeycode(symbols, XK_Control_L);
        g_ = firstKeycode(symbols, XK_g);
        xcb_key_symbols_free(symbols);
    }
    ~Keyboard() { xcb_disconnect(connection_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Returns once the server has taken the key in.
    bool controlG() {
        if (control_ == 0 || g_ == 0) {
            return false;
        }
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, control_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, g_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, g_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, control_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_generic_error_t* error = nullptr;
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), &error));
        const bool ok = error == nullptr;
        free(error);
        return ok;
    }

private:
    static xcb_keycode_t firstKeycode(xcb_key_symbols_t* symbols, xcb_keysym_t symbol) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, symbol);
        const xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
        free(codes);
        return code == XCB_NO_SYMBOL ? 0 : code;
    }

    xcb_connection_t* connection_;
    xcb_keycode_t control_ = 0;
    xcb_keycode_t g_ = 0;
};

// "pila" lines name frames of modules without exported names as "<module>+0x<offset>": addr2line names them
// from the build's debug information.
QString nameFrames(const QString& line) {
    static QHash<QString, QString> names;
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& word : words) {
        const qsizetype plus = word.lastIndexOf(QStringLiteral("+0x"));
        if (!word.startsWith(QLatin1Char('/')) || plus < 0) {
            continue;
        }
        if (!names.contains(word)) {
            QProcess addr2line;
            addr2line.start(QStringLiteral("addr2line"),
                            {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), word.left(plus),
                             word.mid(plus + 1)});
            addr2line.waitForFinished(30000);
            const QString function = QString::fromUtf8(addr2line.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
            names.insert(word, function.isEmpty() || function == QLatin1String("??") ? word : QLatin1Char('[') + function + QLatin1Char(']'));
        }
        word = names.value(word);
    }
    return words.join(QLatin1Char(' '));
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_start: %s\n", what);
    return 1;
}

// Outside the private desktop: runs itself again inside one.
int runInsideHarness(int argc, char** argv, const QString& wm, bool camera) {
    QStringList arguments{QStringLiteral("-c"), zelvo::bench::pinDesktop().helpers,
                          QStringLiteral(ZELVO_SOURCE_DIR "/tests/harness/env")};
    if (camera) {
        arguments << QStringLiteral("--pipewire");
    }
    if (wm != QLatin1String("none")) {
        arguments << QStringLiteral("--wm") << wm;
    }
    arguments << QCoreApplication::applicationFilePath();
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QProcess harness;
    harness.setProcessChannelMode(QProcess::ForwardedChannels);
    harness.start(QStringLiteral("taskset"), arguments);
    harness.waitForFinished(-1);
    return harness.exitStatus() == QProcess::NormalExit ? harness.exitCode() : 1;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Options options;
    QString wm = QStringLiteral("openbox");
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--recordings")) {
            options.recordings = std::max(2, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--idle-before")) {
            options.idleBefore = args[i + 1].toDouble();
        } else if (args[i] == QLatin1String("--wm")) {
            wm = args[i + 1];
        } else if (args[i] == QLatin1String("--mode")) {
            options.cameraAlone = args[i + 1] == QLatin1String("cam");
            options.camera = options.cameraAlone || args[i + 1] == QLatin1String("camera");
        }
    }
    if (qEnvironmentVariableIsEmpty("ZELVO_HARNESS")) {
        return runInsideHarness(argc, argv, wm, options.camera);
    }
    const zelvo::bench::Cores cores = zelvo::bench::pinDesktop();

    // The laptop's camera, published before the program looks for cameras.
    QProcess camera;
    if (options.camera) {
        camera.start(QStringLiteral("gst-launch-1.0"),
                     {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("is-live=true"),
                      QStringLiteral("!"), QStringLiteral("video/x-raw,format=NV12,width=1280,height=720,framerate=30/1"),
                      QStringLiteral("!"), QStringLiteral("identity"), QStringLiteral("drop-allocation=true"),
                      QStringLiteral("!"), QStringLiteral("pipewiresink"), QStringLiteral("mode=provide"),
                      QStringLiteral("stream-properties=p,media.class=Video/Source,node.name=%1,"
                                     "node.description=(string)Camara-de-prueba")
                          .arg(QLatin1String(kCameraNode))});
        if (!camera.waitForStarted(10000)) {
            return fail("the test camera did not start");
        }
        QThread::msleep(1000);
    }

    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zelvo-studio");
    QDir().mkpath(config);
    QTcpServer free;
    if (!free.listen(QHostAddress::LocalHost, 0)) {
        return fail("no free port for the whiteboard");
    }
    const QJsonObject settings{
        {QStringLiteral("onboarded"), true},
        {QStringLiteral("countdown"), false},
        {QStringLiteral("mode"), options.cameraAlone ? QStringLiteral("cam")
                                 : options.camera    ? QStringLiteral("screenCam")
                                                     : QStringLiteral("screen")},
        {QStringLiteral("cameraID"), options.camera ? QString::fromLatin1(kCameraNode) : QStringLiteral("none")},
        {QStringLiteral("systemAudio"), true},
        {QStringLiteral("micID"), qEnvironmentVariable("ZELVO_TEST_MIC_SOURCE")},
        {QStringLiteral("doduzez.puerto"), free.serverPort()},
    };
    free.close();
    QFile settingsFile(config + QStringLiteral("/defaults.json"));
    if (!settingsFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return fail("cannot write the settings");
    }
    settingsFile.write(QJsonDocument(settings).toJson(QJsonDocument::Compact));
    settingsFile.close();

    const QString hookLog = QDir::tempPath() + QStringLiteral("/zelvo-bench-start-%1.log").arg(getpid());
    QFile::remove(hookLog);
    // BENCH_START_PROGRAM: another build of the program, to compare two builds in one run.
    const QString program = qEnvironmentVariable(
        "BENCH_START_PROGRAM", QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/zelvo-studio"));
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELVO_TEST_HOOKS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZELVO_TEST_HOOK_LOG"), hookLog);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start(QStringLiteral("taskset"), {QStringLiteral("-c"), cores.measured, program});
    if (!app.waitForStarted(10000)) {
        return fail("the program did not start");
    }
    const double launched = now();
    if (!waitUntil([] { return state() == QLatin1String("idle"); }, 60)) {
        return fail("the program never answered");
    }
    const double answered = now();
    QThread::msleep(static_cast<unsigned long>(options.idleBefore * 1000));

    Keyboard keyboard;
    std::vector<double> starts;
    std::vector<double> stops;
    std::vector<double> startCpu;
    double stall = 0;
    const QString recordings = QDir::homePath() + QStringLiteral("/Videos/Zelvo Studio");
    for (int i = 0; i < options.recordings; ++i) {
        const qsizetype filed = QDir(recordings).entryList({QStringLiteral("*.mp4")}, QDir::Files).size();
        const double cpuBefore = guiThreadCpu(app.processId());
        const double startPress = now();
        if (!keyboard.controlG()) {
            return fail("the X server took no key");
        }
        if (!waitUntil([] { return state() == QLatin1String("recording"); }, 60)) {
            return fail("the recording did not start");
        }
        startCpu.push_back(guiThreadCpu(app.processId()) - cpuBefore);
        QThread::msleep(static_cast<unsigned long>(options.recordSeconds * 1000));
        const double stopPress = now();
        keyboard.controlG();
        if (!waitUntil([] { return state() == QLatin1String("idle"); }, 60) ||
            !waitUntil([&] { return QDir(recordings).entryList({QStringLiteral("*.mp4")}, QDir::Files).size() > filed; },
                       60)) {
            return fail("the recording was not saved");
        }
        const double saved = now();
        const std::vector<Event> events = readEvents(hookLog);
        const std::optional<double> firstFrame = firstAfter(events, QStringLiteral("primer cuadro"), startPress);
        const std::optional<double> lastFrame = firstAfter(events, QStringLiteral("ultimo cuadro"), stopPress);
        if (!firstFrame || !lastFrame) {
            return fail("the program noted no first or last frame (are its test hooks on?)");
        }
        // The sound sources wait for their first sound before the picture starts; on null sinks that can
        // take up to the sink's block (2 s). Told apart so the rest of the start can be read.
        const std::optional<double> sound = firstAfter(events, QStringLiteral("sonido en marcha"), startPress);
        starts.push_back(*firstFrame - startPress);
        stops.push_back(*lastFrame - stopPress);
        const double cycleStall = longestStall(events, startPress, saved);
        stall = std::max(stall, cycleStall);
        std::printf("recording %d: Control-G to first frame %.3f s (sound running at %.3f s), Control-G to last frame "
                    "%.3f s, longest stall %.0f ms, GUI thread CPU from Control-G to recording %.2f s\n",
                    i + 1, starts.back(), sound ? *sound - startPress : 0.0, stops.back(), cycleStall, startCpu.back());
        if (qEnvironmentVariableIsSet("BENCH_START_EVENTS")) {
            for (const Event& event : events) {
                if (event.time >= startPress && event.time <= saved) {
                    std::printf("  %+8.3f %s %s\n", event.time - startPress, qPrintable(nameFrames(event.name)),
                                event.stallMs > 0 ? qPrintable(QString::number(event.stallMs)) : "");
                }
            }
        }
        std::fflush(stdout);
        QThread::msleep(1000);
    }
    const std::vector<Event> events = readEvents(hookLog);
    const double launchStall = longestStall(events, launched, answered + options.idleBefore);
    if (qEnvironmentVariableIsSet("BENCH_START_EVENTS")) {
        std::printf("from launch:\n");
        for (const Event& event : events) {
            if (event.time <= answered + options.idleBefore) {
                std::printf("  %+8.3f %s %s\n", event.time - launched, qPrintable(nameFrames(event.name)),
                            event.stallMs > 0 ? qPrintable(QString::number(event.stallMs)) : "");
            }
        }
    }
    zelvo::SingleInstance().sendToRunning(QStringLiteral("quit"));
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    QFile::remove(hookLog);
    camera.terminate();
    camera.waitForFinished(5000);

    std::printf("cores: program and desktop on %s, this benchmark on %s; %s\n", qPrintable(cores.measured),
                qPrintable(cores.helpers),
                options.cameraAlone ? "the camera alone" : options.camera ? "screen with a camera bubble" : "screen");
    const std::vector<double> later(starts.begin() + 1, starts.end());
    std::printf("launch to answering: %.3f s; longest GUI stall from launch to the first Control-G: %.0f ms\n",
                answered - launched, launchStall);
    std::printf("later starts (Control-G to first frame): median %.3f s, worst %.3f s (target 0.4)\n", median(later),
                largest(later));
    std::printf("stop (Control-G to last frame): median %.3f s, worst %.3f s (target 0.2)\n", median(stops),
                largest(stops));
    std::printf("longest GUI-thread stall during start, recording and stop: %.0f ms (target 50)\n", stall);
    std::printf("first start after launch%s (Control-G to first frame): %.3f s (target 1.0)\n",
                options.cameraAlone ? " of the camera alone" : options.camera ? " with a camera bubble" : "",
                starts.front());
    return 0;
}
