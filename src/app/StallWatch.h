#pragma once

#include <QObject>

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {

// Under the test hooks only: measures how long the GUI thread takes to answer. A thread of its own
// posts a call to the GUI thread every few milliseconds, waits for it to run, and notes every delay
// above a threshold in the hook log ("bloqueo <ms> ms", at the moment the call was posted). While a
// call is late it samples the GUI thread's stack, and notes the stacks seen most often after the
// delay ("pila <samples>/<of>:" and each frame, innermost first, as "[exported name]" or
// "<module>+0x<offset>", which bench_start names). Made and destroyed on the GUI thread.
class StallWatch {
public:
    StallWatch();
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    static constexpr double noteAboveSeconds = 0.02;

private:
    using Stack = std::vector<void*>;

    void run(const std::stop_token& stop);
    // From the watch thread: the GUI thread's return addresses at this moment, empty when it did not answer.
    Stack sampleGuiThread() const;
    static std::string describe(const Stack& stack);

    // The posted calls go to this object, so none runs after the watch is gone.
    const std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
    const pthread_t guiThread_ = pthread_self();
    std::mutex lock_;
    std::condition_variable_any answered_;
    // Guarded by lock_: the calls posted and the calls that ran.
    long long posted_ = 0;
    long long ran_ = 0;
    std::jthread thread_;
};

} // namespace zelvo
