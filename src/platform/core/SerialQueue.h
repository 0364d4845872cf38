#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zelvo {

// A named serial work queue on its own thread: work runs one item at a time, in the order it was
// submitted (delayed work in deadline order). Thread-safe; every member may be called from any thread.
class SerialQueue {
public:
    using Work = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit SerialQueue(std::string label);
    // Runs the work already submitted (not delayed work that is not yet due), then joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Work work);
    // Runs work on the queue and waits for it. Called from the queue itself, it runs inline.
    void sync(const Work& work);
    void after(double seconds, Work work);
    void at(Clock::time_point deadline, Work work);

    // True when the caller runs on this queue's thread.
    bool isCurrent() const;

private:
    void run();

    const std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> ready_;
    std::multimap<Clock::time_point, Work> delayed_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zelvo
