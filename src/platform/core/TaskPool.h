#pragma once

#include <QFuture>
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

} // namespace zelvo
