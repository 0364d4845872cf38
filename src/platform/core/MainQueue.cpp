#include "platform/core/MainQueue.h"

#include "platform/core/Handoff.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace zelvo::MainQueue {

void async(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), Handoff(std::move(work)), Qt::QueuedConnection);
}

void after(double seconds, std::function<void()> work) {
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    auto arm = [ms, work = std::move(work)]() mutable {
        QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(work));
    };
    if (isMainThread()) {
        arm();
    } else {
        async(std::move(arm));
    }
}

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace zelvo::MainQueue
