#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

namespace zelvo::capture_detail {

// Runs work on the shared task pool. Unlike QtConcurrent::run, a zelvo::Error thrown by the work is
// rethrown as itself by the future (co_await or waitForFinished), not wrapped.
template <class F> auto runReportingErrors(F work) {
    using T = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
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
