#pragma once

#include "TestSupport.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace zelvo::test {

// Runs the task on the GUI event loop until it ends or the timeout passes (as waitUntil counts it); nothing
// when it has not ended by then. A task that ends later finds its result's place still there.
template <class T>
std::optional<T> awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout) {
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(task);
    }(std::move(task), result);
    waitUntil([&] { return result->has_value(); }, timeout);
    return *result;
}

} // namespace zelvo::test
