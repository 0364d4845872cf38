#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace zelvo::capture_detail {

// The threads capture starts, stops and queries on. Separate from the shared task pool because callers
// running on that pool wait for these futures: on a two-core machine they could otherwise take every
// thread of it and wait for work that never gets one. Made on first use and kept for the program's life.
inline QThreadPool& controlPool() {
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool();
        threads->setMaxThreadCount(8);
        return threads;
    }();
    return *pool;
}

// Runs work on the capture control threads. Unlike QtConcurrent::run, a zelvo::Error thrown by the
// work is rethrown as itself by the future (co_await or waitForFinished), not wrapped.
template <class F> auto runReportingErrors(F work) {
    using T = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    controlPool().start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace zelvo::capture_detail
