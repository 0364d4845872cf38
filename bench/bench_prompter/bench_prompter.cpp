// A long teleprompter script, 5 MB and 50 MB pasted: storing it, the set-up card holding it, showing the
// teleprompter and scrolling it; and a script of one paragraph of a million characters without a line
// break in the set-up card: showing it, typing in the middle of it and resizing it. Each step is timed in
// CPU time of the GUI thread (what the teacher waits for, little moved by other load); the longest single
// step is the longest GUI stall.
#include "platform/core/HostClock.h"
#include "platform/defaults/UserDefaults.h"
#include "presenter/ScriptCard.h"
#include "presenter/ScriptEditor.h"
#include "presenter/Teleprompter.h"
#include "settings/Prefs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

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

QString paragraphOf(qsizetype characters) {
    QString text;
    text.reserve(characters + 100);
    while (text.size() < characters) {
        text += QStringLiteral("hoy vemos fracciones equivalentes con ejemplos de la vida diaria, ");
    }
    text.truncate(characters);
    return text;
}

struct CardFigures {
    double show = 0, keystroke = 0, resize = 0;
    double longest() const { return std::max({show, keystroke, resize}); }
};
CardFigures paragraphFigures;

void BM_OneParagraphInTheCard(benchmark::State& state) {
    const QString script = paragraphOf(Prefs::maxScriptLength);
    for (auto _ : state) {
        Prefs& prefs = Prefs::shared();
        prefs.scriptText = script;
        CardFigures f;
        ScriptSetupSection* card = nullptr;
        f.show = timed([&] {
            card = new ScriptSetupSection(prefs);
            card->resize(400, 240);
            card->show();
            card->repaint();
        });
        QPlainTextEdit* editor = card->editor();
        QTextCursor middle(editor->document());
        middle.setPosition(editor->document()->characterCount() / 2);
        editor->setTextCursor(middle);
        editor->setFocus();
        f.keystroke = timed([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(editor, &press);
            card->repaint();
        });
        f.resize = timed([&] {
            card->resize(520, 240);
            card->repaint();
        });
        delete card;
        prefs.scriptText = QString();
        paragraphFigures = f;
        state.counters["stall_ms"] = f.longest();
    }
}
BENCHMARK(BM_OneParagraphInTheCard)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    const CardFigures& p = paragraphFigures;
    std::printf("one paragraph of %lld characters in the set-up card: show %.1f ms, keystroke %.1f ms, "
                "resize %.1f ms\n",
                static_cast<long long>(Prefs::maxScriptLength), p.show, p.keystroke, p.resize);
    std::printf("longest GUI stall (CPU ms of the GUI thread), set-up card with a one-paragraph script: %.1f\n",
                p.longest());
    return 0;
}
