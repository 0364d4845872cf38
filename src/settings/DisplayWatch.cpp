#include "settings/DisplayWatch.h"

#include "platform/geometry/Screens.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace zelvo {

DisplayWatch::DisplayWatch(QObject* parent, Scheduler scheduler) : QObject(parent), scheduler_(std::move(scheduler)) {
    if (!scheduler_) {
        scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            QTimer::singleShot(delay, Qt::PreciseTimer, this, std::move(fire));
        };
    }
}

DisplayWatch& DisplayWatch::shared() {
    static QPointer<DisplayWatch> watch;
    if (watch.isNull()) {
        watch = new DisplayWatch(QCoreApplication::instance());
    }
    return *watch;
}

void DisplayWatch::start() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    connect(&ScreenWatcher::instance(), &ScreenWatcher::screensChanged, &shared(), &DisplayWatch::noteChange);
}

void DisplayWatch::noteChange() {
    QMetaObject::invokeMethod(this, &DisplayWatch::schedule, Qt::QueuedConnection);
}

void DisplayWatch::schedule() {
    if (pending_) {
        return;
    }
    pending_ = true;
    scheduler_(std::chrono::milliseconds(delayMs), [this] {
        pending_ = false;
        emit displaysChanged();
    });
}

} // namespace zelvo
