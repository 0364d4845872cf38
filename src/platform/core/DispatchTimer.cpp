#include "platform/core/DispatchTimer.h"

namespace zelvo {

struct DispatchTimer::State {
    SerialQueue& queue;
    SerialQueue::Clock::duration interval;
    std::function<void()> handler;
    SerialQueue::Clock::time_point next;
    std::atomic<bool> cancelled{false};
};

std::unique_ptr<DispatchTimer> DispatchTimer::start(SerialQueue& queue, double interval,
                                                    std::function<void()> handler) {
    const auto step = std::chrono::duration_cast<SerialQueue::Clock::duration>(
        std::chrono::duration<double>(interval > 0 ? interval : 0.001));
    auto state = std::shared_ptr<State>(new State{queue, step, std::move(handler), SerialQueue::Clock::now()});
    schedule(state);
    return std::unique_ptr<DispatchTimer>(new DispatchTimer(state));
}

void DispatchTimer::schedule(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    state->queue.at(state->next, [weak] {
        auto s = weak.lock();
        if (!s || s->cancelled.load()) {
            return;
        }
        s->handler();
        if (s->cancelled.load()) {
            return;
        }
        s->next += s->interval;
        const auto now = SerialQueue::Clock::now();
        // After a stall, skip the missed firings instead of bursting through them.
        while (s->next + s->interval <= now) {
            s->next += s->interval;
        }
        schedule(s);
    });
}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::cancel() { state_->cancelled.store(true); }

bool DispatchTimer::isCancelled() const { return state_->cancelled.load(); }

} // namespace zelvo
