#pragma once

#include "platform/core/MainQueue.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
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
    pool.start([promise, work = std::move(work)]() mutable {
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
    });
    return future;
}

// The shared task pool, for work that leaves the GUI thread.
template <class F>
auto runOnPool(F work) {
    return runOn(*QThreadPool::globalInstance(), std::move(work));
}

// Runs `work` on the shared pool and hands its result to `handler` on the GUI thread, unless
// `receiver` has been destroyed by then. (QFuture::then with the receiver as its context reads the
// receiver on the pool thread while the GUI thread may be destroying it.) Whatever `work` throws
// skips the handler, so `work` should turn failures into a result.
template <class R, class F, class H> void runOnPoolFor(R* receiver, F work, H handler) {
    using T = std::invoke_result_t<F&>;
    runOnPool(std::move(work)).then([guard = QPointer<R>(receiver), handler = std::move(handler)](T result) {
        MainQueue::async([guard, handler, result = std::move(result)]() mutable {
            if (guard) {
                handler(std::move(result));
            }
        });
    });
}

} // namespace zelvo
