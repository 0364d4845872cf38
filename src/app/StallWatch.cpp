#include "app/StallWatch.h"

#include "platform/core/HookLog.h"
#include "platform/core/HostClock.h"

#include <QMetaObject>

#include <chrono>
#include <string>

namespace zelvo {

namespace {

constexpr auto pingInterval = std::chrono::milliseconds(5);

} // namespace

StallWatch::StallWatch() : thread_([this](const std::stop_token& stop) { run(stop); }) {}

StallWatch::~StallWatch() {
    thread_.request_stop();
    answered_.notify_all();
    thread_.join();
}

void StallWatch::run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        const double sent = HostClock::now();
        {
            std::scoped_lock guard(lock_);
            ++posted_;
        }
        QMetaObject::invokeMethod(
            receiver_.get(),
            [this] {
                std::scoped_lock guard(lock_);
                ++ran_;
                answered_.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock guard(lock_);
        // The call may never run once the loop has ended: the stop request wakes the wait.
        if (!answered_.wait(guard, stop, [this] { return ran_ == posted_; })) {
            return;
        }
        guard.unlock();
        const double delay = HostClock::now() - sent;
        if (delay > noteAboveSeconds) {
            HookLog::noteAt(sent, "bloqueo " + std::to_string(static_cast<int>(delay * 1000.0)) + " ms");
        }
        std::this_thread::sleep_for(pingInterval);
    }
}

} // namespace zelvo
