#pragma once

#include "platform/core/SerialQueue.h"

#include <atomic>
#include <memory>

namespace zelvo {

// A repeating timer on a serial queue: the first firing is at once, later ones at fixed deadlines
// start + n × interval (zero leeway, no drift). cancel() may be called from any thread; a firing
// already running finishes. Destroying the last reference cancels the timer.
class DispatchTimer {
public:
    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    static std::unique_ptr<DispatchTimer> start(SerialQueue& queue, double interval, std::function<void()> handler);

    // The owner is held weakly: once it is gone the timer stops by itself.
    template <class Owner>
    static std::unique_ptr<DispatchTimer> start(SerialQueue& queue, double interval, std::weak_ptr<Owner> owner,
                                                std::function<void(Owner&)> handler) {
        return start(queue, interval, [owner = std::move(owner), handler = std::move(handler)] {
            if (auto strong = owner.lock()) {
                handler(*strong);
            }
        });
    }

    void cancel();
    bool isCancelled() const;

private:
    struct State;
    explicit DispatchTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    static void schedule(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace zelvo
