#pragma once

#include "platform/core/Handoff.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SystemLog.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace zelvo {

// Runs blocking work on a thread pool. Whatever the work throws (a zelvo::Error above all) comes out
// of the returned future as itself, not wrapped, so a QCoro task that co_awaits the future (include
// <QCoroFuture>) or a thread that calls waitForFinished() catches the Error.
template <class F>
auto runOn(QThreadPool& pool, F work) {
    using T = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool.start(Handoff([promise, work = std::move(work)]() mutable {
        {
            // The work and what it captured are released before anyone waiting on the future wakes.
            F job = std::move(work);
            try {
                if constexpr (std::is_void_v<T>) {
                    job();
                } else {
                    promise->addResult(job());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
        }
        promise->finish();
    }));
    return future;
}

// The shared task pool, for work that leaves the GUI thread.
template <class F>
auto runOnPool(F work) {
    return runOn(*QThreadPool::globalInstance(), std::move(work));
}

// Runs `work` on the shared pool and hands its result to `handler` on the GUI thread, unless
// `receiver` has been destroyed by then. Whatever `work` throws skips the handler (and is logged), so
// `work` should turn failures into a result. The pool job posts the result itself: a continuation on a
// future (QFuture::then) that is attached while the work finishes may run twice with Qt 6.4, and one with
// the receiver as its context reads the receiver on the pool thread while the GUI thread may destroy it.
template <class R, class F, class H> void runOnPoolFor(R* receiver, F work, H handler) {
    using T = std::invoke_result_t<F&>;
    QThreadPool::globalInstance()->start(Handoff([guard = QPointer<R>(receiver), work = std::move(work),
                                                  handler = std::move(handler)]() mutable {
        std::optional<T> result;
        try {
            result.emplace(work());
        } catch (const std::exception& error) {
            systemLog(std::string("runOnPoolFor: work failed: ") + error.what());
            return;
        } catch (...) {
            systemLog("runOnPoolFor: work failed");
            return;
        }
        MainQueue::async([guard, handler = std::move(handler), result = std::move(*result)]() mutable {
            if (guard) {
                handler(std::move(result));
            }
        });
    }));
}

} // namespace zelvo
