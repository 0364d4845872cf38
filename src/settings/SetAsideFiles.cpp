#include "settings/SetAsideFiles.h"

#include "platform/core/MainQueue.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/DiagLog.h"

#include <mutex>

namespace zelvo {

namespace {

struct Pending {
    std::mutex mutex;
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
    show(SetAsideFiles::noticeText(lines));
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

void SetAsideFiles::report(const QString& what, const std::filesystem::path& file, const QString& copy,
                           const QString& reason) {
    DiagLog::write(QStringLiteral("Archivo dañado (%1): %2, copia en %3")
                       .arg(reason, QString::fromStdString(file.string()), copy));
    Pending& state = pending();
    std::lock_guard lock(state.mutex);
    state.lines.append(QStringLiteral("%1 Copia guardada en: %2").arg(what, copy));
    scheduleLocked(state);
}

void SetAsideFiles::reportSettingsStore() {
    const UserDefaults& store = UserDefaults::standard();
    if (const auto& aside = store.setAside()) {
        report(QStringLiteral("Los ajustes estaban dañados y se empezó con los de siempre."), store.file(),
               QString::fromStdString(aside->copy.string()), QString::fromStdString(aside->reason));
    }
}

void SetAsideFiles::setNoticeShower(std::function<void(const QString& text)> show) {
    Pending& state = pending();
    std::lock_guard lock(state.mutex);
    state.show = std::move(show);
    scheduleLocked(state);
}

QString SetAsideFiles::noticeText(const QStringList& lines) {
    return lines.join(QLatin1Char('\n'));
}

} // namespace zelvo
