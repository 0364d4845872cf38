#pragma once

#include "platform/core/TaskPool.h"

#include <QThreadPool>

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

// Runs work on the capture control threads; errors come out of the future unchanged.
template <class F> auto runReportingErrors(F work) { return runOn(controlPool(), std::move(work)); }

} // namespace zelvo::capture_detail
