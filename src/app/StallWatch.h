#pragma once

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvo {

// Under the test hooks only: measures how long the GUI thread takes to answer. A thread of its own
// posts a call to the GUI thread every few milliseconds, waits for it to run, and notes every delay
// above a threshold in the hook log ("bloqueo <ms> ms", at the moment the call was posted). Made and
// destroyed on the GUI thread.
class StallWatch {
public:
    StallWatch();
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    static constexpr double noteAboveSeconds = 0.02;

private:
    void run(const std::stop_token& stop);

    // The posted calls go to this object, so none runs after the watch is gone.
    const std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
    std::mutex lock_;
    std::condition_variable_any answered_;
    // Guarded by lock_: the calls posted and the calls that ran.
    long long posted_ = 0;
    long long ran_ = 0;
    std::jthread thread_;
};

} // namespace zelvo
