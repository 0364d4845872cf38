#include "settings/WriteFailures.h"

#include "platform/core/WholeFile.h"
#include "settings/DiagLog.h"
#include "settings/NoticeBatch.h"

#include <mutex>
#include <set>

namespace zelvo {

namespace {

struct State {
    std::mutex mutex;
    // Files whose last write failed: the teacher has been told of them.
    std::set<std::filesystem::path> failing;
    NoticeBatch notice{&WriteFailures::noticeText};
};

State& state() {
    static State shared;
    return shared;
}

} // namespace

void WriteFailures::watch() {
    WholeFile::setObserver(&WriteFailures::report);
}

void WriteFailures::report(const std::filesystem::path& file, const MaybeError& failure) {
    State& shared = state();
    if (!failure) {
        bool recovered = false;
        {
            std::lock_guard lock(shared.mutex);
            recovered = shared.failing.erase(file) > 0;
        }
        if (recovered) {
            DiagLog::write("Archivo guardado de nuevo: " + file.string());
        }
        return;
    }
    DiagLog::write(failure->localizedDescription() + " [" + failure->domain() + " " + std::to_string(failure->code()) +
                   "]");
    bool first = false;
    {
        std::lock_guard lock(shared.mutex);
        first = shared.failing.insert(file).second;
    }
    if (first) {
        shared.notice.add(QString::fromStdString(failure->localizedDescription()));
    }
}

void WriteFailures::setNoticeShower(std::function<void(const QString& text)> show) {
    watch();
    state().notice.setShower(std::move(show));
}

QString WriteFailures::noticeText(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nNada quedó a medias: se conserva lo que había antes. Libera espacio o revisa el disco.");
}

void WriteFailures::reset() {
    State& shared = state();
    {
        std::lock_guard lock(shared.mutex);
        shared.failing.clear();
    }
    shared.notice.clear();
}

} // namespace zelvo
