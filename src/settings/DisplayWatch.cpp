#include "settings/DisplayWatch.h"

#include "platform/geometry/Screens.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace zelvo {

DisplayWatch::DisplayWatch(QObject* parent) : QObject(parent) {}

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
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this] {
        pending_ = false;
        emit displaysChanged();
    });
}

} // namespace zelvo
