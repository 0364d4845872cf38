#pragma once

#include "platform/core/Handoff.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SystemLog.h"
#include "platform/core/TaskPool.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace zelvo {

// The pool that reads the user's folders: listings, poster frames, durations, journals. A file system
// that hangs (a network mount gone away) holds only these threads, never Qt's global pool, on which the
// toolkit's painting and the recorder's start and stop wait; and whoever waits for the work gives up
// after a bound and takes the file as unreadable. Work that hangs keeps its thread until the file
// system answers; the pool is never joined, so quitting does not wait for it.
namespace FilePool {

QThreadPool& pool();

// Work queued ahead of the reads already waiting (a listing the window is waiting for).
inline constexpr int kAhead = 1;

template <class F>
auto run(F work) {
    return runOn(pool(), std::move(work));
}

// Runs `work` here, ahead of the queue, and waits for it on the calling thread for at most `limit` from
// the call. None when it did not end by then (it goes on, and its result is dropped) or when it threw.
template <class F>
auto await(F work, std::chrono::milliseconds limit) -> std::optional<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> result;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    pool().start(Handoff([state, work = std::move(work)]() mutable {
                     std::optional<T> result;
                     try {
                         result.emplace(work());
                     } catch (...) {
                         systemLog("FilePool: work failed");
                     }
                     const std::lock_guard lock(state->mutex);
                     state->result = std::move(result);
                     state->finished = true;
                     state->done.notify_all();
                 }),
                 kAhead);
    std::unique_lock lock(state->mutex);
    if (!state->done.wait_for(lock, limit, [&] { return state->finished; })) {
        return std::nullopt;
    }
    return std::move(state->result);
}

// Runs `work` here and hands its result to `handler` on the GUI thread, or none when it threw or had not
// ended `limit` after it began (the time it waited in the queue does not count, so a long run of posters
// does not time out the last ones); a result that comes after that is dropped. Nothing is handed on once
// `receiver` is destroyed. Call on the GUI thread.
template <class R, class F, class H>
void runFor(R* receiver, std::chrono::milliseconds limit, F work, H handler) {
    using T = std::invoke_result_t<F&>;
    // Read and written only on the GUI thread: the first of the result and the limit is handed on.
    struct Turn {
        bool settled = false;
        H handler;
        void settle(std::optional<T> result) {
            if (!settled) {
                settled = true;
                handler(std::move(result));
            }
        }
    };
    auto turn = std::make_shared<Turn>(Turn{false, std::move(handler)});
    pool().start(Handoff([guard = QPointer<R>(receiver), turn, limit, work = std::move(work)]() mutable {
        MainQueue::async([guard, turn, limit] {
            if (guard) {
                QTimer::singleShot(limit, guard.data(), [turn] { turn->settle(std::nullopt); });
            }
        });
        std::optional<T> result;
        try {
            result.emplace(work());
        } catch (...) {
            systemLog("FilePool: work failed");
        }
        MainQueue::async([guard, turn, result = std::move(result)]() mutable {
            if (guard) {
                turn->settle(std::move(result));
            }
        });
    }));
}

} // namespace FilePool

} // namespace zelvo
