#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace zelvo {

// The shared task pool for work that leaves the GUI thread. The returned QFuture can be awaited with
// co_await in a QCoro::Task on the GUI thread (include <QCoroFuture>).
template <class F>
auto runOnPool(F&& work) {
    return QtConcurrent::run(std::forward<F>(work));
}

} // namespace zelvo
