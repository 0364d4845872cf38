// A long teleprompter script, 5 MB and 50 MB pasted: storing it, the set-up card holding it, showing the
// teleprompter and scrolling it. Each step is timed in CPU time of the GUI thread (what the teacher
// waits for, little moved by other load); the longest single step is the longest GUI stall.
#include "platform/core/HostClock.h"
#include "platform/defaults/UserDefaults.h"
#include "presenter/ScriptCard.h"
#include "presenter/Teleprompter.h"
#include "settings/Prefs.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

using namespace zelvo;

namespace {

double threadMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

QString scriptOf(qsizetype bytes) {
    QString text;
    text.reserve(bytes + 100);
    for (int line = 1; text.size() < bytes; ++line) {
        text += QStringLiteral("Línea %1: hoy vemos fracciones equivalentes con ejemplos de la vida diaria.\n").arg(line);
    }
    return text;
}

struct Figures {
    double store = 0, card = 0, show = 0, longestTick = 0, hide = 0;
    double longest() const { return std::max({store, card, show, longestTick, hide}); }
};
std::map<int, Figures> figures;

template <class Step>
double timed(Step&& step) {
    const double start = threadMs();
    step();
    QCoreApplication::processEvents();
    return threadMs() - start;
}

void BM_LongScript(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const QString script = scriptOf(qsizetype{megabytes} * 1024 * 1024);
    Screen screen;
    screen.frame = Rect(0, 0, 1920, 1080);
    screen.visibleFrame = Rect(0, 0, 1920, 1050);
    for (auto _ : state) {
        Figures f;
        Prefs& prefs = Prefs::shared();
        Teleprompter& prompter = Teleprompter::shared();
        f.store = timed([&] { prefs.scriptText = script; });
        auto* card = new ScriptSetupSection(prefs);
        f.card = timed([&] {
            card->resize(400, 240);
            card->show();
        });
        f.show = timed([&] { prompter.show(screen); });
        prompter.play();
        double now = HostClock::now();
        for (int tick = 0; tick < 600; ++tick) {
            now += 1.0 / 60;
            f.longestTick = std::max(f.longestTick, timed([&] {
                prompter.tick(now);
                prompter.panel()->repaint();
            }));
        }
        f.hide = timed([&] { prompter.hide(); });
        delete card;
        prefs.scriptText = QString();
        figures[megabytes] = f;
        state.counters["show_ms"] = f.show;
        state.counters["stall_ms"] = f.longest();
    }
}
BENCHMARK(BM_LongScript)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    UserDefaults::setStandardFile(folder.filePath(QStringLiteral("defaults.json")).toStdString());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [megabytes, f] : figures) {
        std::printf("%d MB: store %.1f ms, card %.1f ms, show %.1f ms, longest tick %.1f ms, hide %.1f ms\n", megabytes,
                    f.store, f.card, f.show, f.longestTick, f.hide);
    }
    for (const auto& [megabytes, f] : figures) {
        std::printf("longest GUI stall (CPU ms of the GUI thread), %d MB script: %.1f\n", megabytes, f.longest());
    }
    return 0;
}
