// Memory of the real program across recordings, counted over its whole process tree (the web engine's
// helper processes too) as proportional set size (PSS: a page shared by n processes counts 1/n) and as
// resident set size summed. Launches zelvo-studio (screen mode, no countdown) on the measured cores,
// records N short recordings with Control-G, waits for each to be filed in the library and for the
// program to rest (the library reads the new file's length and poster a few seconds after it is filed).
// The first recording's step is read before its Control-G, at its end (just before the second Control-G)
// and after it is filed; then the tree after each recording. Prints the growth from the first recording
// to the last, then last the first recording's step.
//
//   bench_memory [--cycles N] [--seconds S] [--program PATH] [--wrap "heaptrack -o /tmp/zelvo"]
//
// Outside tests/harness/env it runs itself inside it, on the helper cores (BENCH_CORES, BENCH_HELPER_CORES:
// see bench/common.sh). --program measures another build of the program (an earlier one, for a before and
// after); --wrap starts it under another program (a heap profiler), the figures are then those of the
// profiled program.

#include "app/SingleInstance.h"
#include "library/Sidecar.h"

#include "../BenchCores.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

struct Options {
    int cycles = 30;
    double seconds = 2.0;
    QStringList wrap;
    QString program = QStringLiteral(ZELVO_STUDIO_PROGRAM);

    // A profiler slows the program down several times.
    int patience() const { return wrap.isEmpty() ? 1 : 5; }
};

std::optional<Options> parse(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& name = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        const QString value = arguments.at(++i);
        bool ok = true;
        if (name == QLatin1String("--cycles")) {
            options.cycles = value.toInt(&ok);
            ok = ok && options.cycles > 0;
        } else if (name == QLatin1String("--seconds")) {
            options.seconds = value.toDouble(&ok);
            ok = ok && options.seconds > 0;
        } else if (name == QLatin1String("--program")) {
            options.program = value;
        } else if (name == QLatin1String("--wrap")) {
            options.wrap = QProcess::splitCommand(value);
        } else {
            ok = false;
        }
        if (!ok) {
            return std::nullopt;
        }
    }
    return options;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return true;
}

void pause(std::chrono::milliseconds duration) {
    waitUntil([] { return false; }, duration);
}

QString state() {
    return SingleInstance().ask(QStringLiteral("state"), 1000).value_or(QString());
}

bool press(const char* keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}) ==
           0;
}

// The first field of /proc/<pid>/stat after the name: the parent's id.
qint64 parentOf(const QString& pid) {
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

// What the process has used so far, from /proc/<pid>/stat.
struct Usage {
    double cpuSeconds = -1; // user and system
    double minorFaults = -1;
};

Usage usage(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = stat.readAll();
    // After the name: the state is field 3, minflt field 10, utime and stime fields 14 and 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return {};
    }
    return {static_cast<double>(fields.at(11).toLongLong() + fields.at(12).toLongLong()) /
                static_cast<double>(sysconf(_SC_CLK_TCK)),
            fields.at(7).toDouble()};
}

// Waits until the program has used less than a tenth of a core over two half seconds in a row, at most
// `limit`: what is resident then is what the recording left, not the work that follows it.
bool waitForRest(qint64 pid, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    int quiet = 0;
    double before = usage(pid).cpuSeconds;
    while (quiet < 2) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        pause(500ms);
        const double now = usage(pid).cpuSeconds;
        quiet = now - before < 0.05 ? quiet + 1 : 0;
        before = now;
    }
    return true;
}

QString commandName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLatin1(comm.readAll()).trimmed() : QString();
}

// The program's own process: the one started, or the one a wrapper started below it.
qint64 programPid(qint64 started) {
    std::vector<qint64> frontier{started};
    while (!frontier.empty()) {
        const qint64 pid = frontier.back();
        frontier.pop_back();
        if (commandName(pid).startsWith(QLatin1String("zelvo-studio"))) {
            return pid;
        }
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 child = entry.toLongLong(&number);
            if (number && parentOf(entry) == pid) {
                frontier.push_back(child);
            }
        }
    }
    return -1;
}

// The resident set in MB and its parts (anonymous, files, shared memory), from /proc/<pid>/status.
struct Resident {
    double total = -1;
    double anonymous = -1;
    double files = -1;
    double shared = -1;
};

Resident resident(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    Resident figures;
    if (!status.open(QIODevice::ReadOnly)) {
        return figures;
    }
    const std::pair<const char*, double*> fields[] = {{"VmRSS:", &figures.total},
                                                      {"RssAnon:", &figures.anonymous},
                                                      {"RssFile:", &figures.files},
                                                      {"RssShmem:", &figures.shared}};
    for (const QByteArray& line : status.readAll().split('\n')) {
        for (const auto& [name, value] : fields) {
            if (line.startsWith(name)) {
                *value = line.mid(static_cast<qsizetype>(std::strlen(name)))
                             .trimmed()
                             .split(' ')
                             .first()
                             .toDouble() /
                         1024.0;
            }
        }
    }
    return figures;
}

void print(const char* label, const Resident& figures) {
    std::printf("%s: %.1f MB (anonymous %.1f, files %.1f, shared %.1f)\n", label, figures.total,
                figures.anonymous, figures.files, figures.shared);
    std::fflush(stdout);
}

// A process and every process below it.
std::vector<qint64> tree(qint64 root) {
    std::vector<std::pair<qint64, qint64>> links; // child, parent
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number) {
            links.emplace_back(pid, parentOf(entry));
        }
    }
    std::vector<qint64> members{root};
    for (std::size_t i = 0; i < members.size(); ++i) {
        for (const auto& [child, parent] : links) {
            if (parent == members[i]) {
                members.push_back(child);
            }
        }
    }
    return members;
}

// The whole tree's memory in MB, from each process's /proc/<pid>/smaps_rollup.
struct TreeMemory {
    double pss = 0;
    double rss = 0;
    int processes = 0;
};

TreeMemory treeMemory(qint64 root) {
    TreeMemory figures;
    for (const qint64 pid : tree(root)) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly)) {
            continue;
        }
        ++figures.processes;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const auto kilobytes = [&line](const char* name) {
                return line.mid(static_cast<qsizetype>(std::strlen(name))).trimmed().split(' ').first().toDouble();
            };
            if (line.startsWith("Pss:")) {
                figures.pss += kilobytes("Pss:") / 1024.0;
            } else if (line.startsWith("Rss:")) {
                figures.rss += kilobytes("Rss:") / 1024.0;
            }
        }
    }
    return figures;
}

void print(const char* label, const TreeMemory& figures) {
    std::printf("%s: process tree %.1f MB PSS, %.1f MB RSS summed, %d processes\n", label, figures.pss,
                figures.rss, figures.processes);
    std::fflush(stdout);
}

bool seedSettings() {
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zelvo-studio");
    QDir().mkpath(folder);
    QTcpServer free;
    if (!free.listen(QHostAddress::LocalHost, 0)) {
        return false;
    }
    QJsonObject settings{{QStringLiteral("onboarded"), true},
                         {QStringLiteral("countdown"), false},
                         {QStringLiteral("mode"), QStringLiteral("screen")},
                         {QStringLiteral("doduzez.puerto"), free.serverPort()}};
    QFile file(folder + QStringLiteral("/defaults.json"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(settings).toJson(QJsonDocument::Compact)) > 0;
}

// Recordings the library has filed: videos its sidecar names.
int filedVideos() {
    const QDir folder(QDir::homePath() + QStringLiteral("/Videos/Zelvo Studio"));
    QFile file(folder.filePath(QString::fromLatin1(Sidecar::kFileName)));
    const QJsonObject sidecar =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    int filed = 0;
    for (const QString& name : folder.entryList({QStringLiteral("*.mp4")}, QDir::Files)) {
        filed += sidecar.contains(name) ? 1 : 0;
    }
    return filed;
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_memory: %s\n", what);
    return 1;
}

int run(const Options& options) {
    if (!seedSettings()) {
        return fail("cannot write the settings");
    }
    const bench::Cores cores = bench::pinDesktop();
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZELVO_TEST_HOOKS"), QStringLiteral("1"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setStandardOutputFile(QProcess::nullDevice());
    QStringList command{QStringLiteral("-c"), cores.measured};
    command << options.wrap << options.program;
    app.start(QStringLiteral("taskset"), command);
    if (!app.waitForStarted(10000)) {
        return fail("the program does not start");
    }
    if (!waitUntil([] { return state() == QLatin1String("idle"); }, 60s * options.patience())) {
        return fail("the program never becomes idle");
    }
    const qint64 pid = programPid(app.processId());
    if (pid < 0) {
        return fail("the program's process is not found");
    }
    std::printf("cores: program and desktop on %s, this benchmark on %s\n", qPrintable(cores.measured),
                qPrintable(cores.helpers));
    pause(2s);
    waitForRest(pid, 20s * options.patience());
    print("launch, main process", resident(pid));
    print("launch", treeMemory(pid));

    const Usage before = usage(pid);
    TreeMemory beforeFirst;
    TreeMemory endOfFirst;
    TreeMemory first;
    TreeMemory last;
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        if (cycle == 1) {
            beforeFirst = treeMemory(pid);
        }
        if (!press("ctrl+g") ||
            !waitUntil([] { return state() == QLatin1String("recording"); }, 30s * options.patience())) {
            return fail("a recording does not start");
        }
        pause(std::chrono::milliseconds(static_cast<int>(options.seconds * 1000)));
        if (cycle == 1) {
            endOfFirst = treeMemory(pid);
            print("end of the first recording", endOfFirst);
        }
        if (!press("ctrl+g") ||
            !waitUntil([&] { return state() == QLatin1String("idle") && filedVideos() == cycle; },
                       60s * options.patience())) {
            return fail("a recording is not saved");
        }
        pause(3s); // the library shows the recording and makes its poster; the capture winds down
        if (!waitForRest(pid, 20s * options.patience())) {
            std::printf("(the program did not rest within %d s of recording %d)\n", 20 * options.patience(), cycle);
        }
        const QByteArray label = "recording " + QByteArray::number(cycle);
        print((label + ", main process").constData(), resident(pid));
        last = treeMemory(pid);
        print(label.constData(), last);
        if (cycle == 1) {
            first = last;
        }
    }

    const Usage after = usage(pid);
    SingleInstance().sendToRunning(QStringLiteral("quit"));
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    std::printf("program CPU over the recordings: %.1f s, %.0f minor page faults\n",
                after.cpuSeconds - before.cpuSeconds, after.minorFaults - before.minorFaults);
    std::printf("process tree PSS after the first recording: %.1f MB, after recording %d: %.1f MB; growth %.1f MB\n",
                first.pss, options.cycles, last.pss, last.pss - first.pss);
    std::printf("first recording's step (process tree PSS): %.1f MB before Control-G, %+.1f MB at its end, %+.1f MB "
                "after filing\n",
                beforeFirst.pss, endOfFirst.pss - beforeFirst.pss, first.pss - beforeFirst.pss);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("ZELVO_HARNESS")) {
        // Not inside the private desktop yet: run again inside it, on the helper cores.
        const QByteArray helpers = bench::pinDesktop().helpers.toLocal8Bit();
        std::string taskset = "taskset";
        std::string list = "-c";
        std::string cores = helpers.toStdString();
        std::string harness = ZELVO_HARNESS_ENV;
        std::vector<char*> arguments{taskset.data(), list.data(), cores.data(), harness.data()};
        arguments.insert(arguments.end(), argv, argv + argc);
        arguments.push_back(nullptr);
        execvp("taskset", arguments.data());
        return fail("cannot run tests/harness/env");
    }
    QCoreApplication application(argc, argv);
    const std::optional<Options> options = parse(QCoreApplication::arguments());
    if (!options) {
        std::fprintf(stderr,
                     "uso: bench_memory [--cycles N] [--seconds S] [--program RUTA] [--wrap ORDEN]\n");
        return 2;
    }
    return run(*options);
}
