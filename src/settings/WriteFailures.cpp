#include "settings/WriteFailures.h"

#include "platform/core/MainQueue.h"
#include "platform/core/WholeFile.h"
#include "settings/DiagLog.h"

#include <mutex>
#include <set>

namespace zelvo {

namespace {

struct Pending {
    std::mutex mutex;
    // Files whose last write failed: the teacher has been told of them.
    std::set<std::filesystem::path> failing;
    QStringList lines;
    std::function<void(const QString&)> show;
    bool scheduled = false;
};

Pending& pending() {
    static Pending shared;
    return shared;
}

// Runs on the GUI thread: everything reported so far goes into one notice.
void showPending() {
    Pending& state = pending();
    QStringList lines;
    std::function<void(const QString&)> show;
    {
        std::lock_guard lock(state.mutex);
        state.scheduled = false;
        if (!state.show || state.lines.isEmpty()) {
            return;
        }
        lines.swap(state.lines);
        show = state.show;
    }
    show(WriteFailures::noticeText(lines));
}

// Caller holds the mutex.
void scheduleLocked(Pending& state) {
    if (state.scheduled || !state.show || state.lines.isEmpty()) {
        return;
    }
    state.scheduled = true;
    MainQueue::async(showPending);
}

} // namespace

void WriteFailures::watch() {
    WholeFile::setObserver(&WriteFailures::report);
}

void WriteFailures::report(const std::filesystem::path& file, const MaybeError& failure) {
    Pending& state = pending();
    if (!failure) {
        bool recovered = false;
        {
            std::lock_guard lock(state.mutex);
            recovered = state.failing.erase(file) > 0;
        }
        if (recovered) {
            DiagLog::write("Archivo guardado de nuevo: " + file.string());
        }
        return;
    }
    DiagLog::write(failure->localizedDescription() + " [" + failure->domain() + " " + std::to_string(failure->code()) +
                   "]");
    std::lock_guard lock(state.mutex);
    if (state.failing.insert(file).second) {
        state.lines.append(QString::fromStdString(failure->localizedDescription()));
        scheduleLocked(state);
    }
}

void WriteFailures::setNoticeShower(std::function<void(const QString& text)> show) {
    watch();
    Pending& state = pending();
    std::lock_guard lock(state.mutex);
    state.show = std::move(show);
    scheduleLocked(state);
}

QString WriteFailures::noticeText(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nNada quedó a medias: se conserva lo que había antes. Libera espacio o revisa el disco.");
}

void WriteFailures::reset() {
    Pending& state = pending();
    std::lock_guard lock(state.mutex);
    state.failing.clear();
    state.lines.clear();
}

} // namespace zelvo
