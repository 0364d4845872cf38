#include "app/StallWatch.h"

#include "platform/core/Handoff.h"
#include "platform/core/HookLog.h"
#include "platform/core/HostClock.h"

#include <QMetaObject>

#include <dlfcn.h>
#include <execinfo.h>
#include <semaphore.h>
#include <signal.h>

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

namespace zelvo {

namespace {

constexpr auto pingInterval = std::chrono::milliseconds(5);
constexpr auto sampleInterval = std::chrono::milliseconds(10);
constexpr int maxFrames = 48;
constexpr size_t stacksNoted = 3;

// One sample at a time: the watch thread asks, the signal handler on the GUI thread fills and posts.
std::array<void*, maxFrames> sampled;
std::atomic<int> sampledCount = 0;
sem_t sampleTaken;

int sampleSignal() { return SIGRTMIN + 3; }

void takeSample(int) {
    sampledCount = backtrace(sampled.data(), maxFrames);
    sem_post(&sampleTaken);
}

} // namespace

StallWatch::StallWatch() : thread_([this](const std::stop_token& stop) { run(stop); }) {
    // The first backtrace loads the unwinder, which may allocate: never inside the handler.
    std::array<void*, 4> warm{};
    backtrace(warm.data(), static_cast<int>(warm.size()));
    sem_init(&sampleTaken, 0, 0);
    struct sigaction action {};
    action.sa_handler = takeSample;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sampleSignal(), &action, nullptr);
}

StallWatch::~StallWatch() {
    thread_.request_stop();
    answered_.notify_all();
    thread_.join();
}

StallWatch::Stack StallWatch::sampleGuiThread() const {
    if (pthread_kill(guiThread_, sampleSignal()) != 0) {
        return {};
    }
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 50'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_nsec -= 1'000'000'000;
        ++until.tv_sec;
    }
    if (sem_timedwait(&sampleTaken, &until) != 0) {
        return {};
    }
    // The handler's own frame and the signal trampoline come first.
    const int count = sampledCount;
    return count > 2 ? Stack(sampled.begin() + 2, sampled.begin() + count) : Stack{};
}

std::string StallWatch::describe(const Stack& stack) {
    std::string text;
    for (void* address : stack) {
        Dl_info info{};
        char frame[512];
        const bool found = dladdr(address, &info) != 0;
        if (found && info.dli_sname != nullptr) {
            int status = 0;
            const std::unique_ptr<char, decltype(&std::free)> name(
                abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
            std::snprintf(frame, sizeof frame, " [%s]", name ? name.get() : info.dli_sname);
        } else if (found && info.dli_fname != nullptr) {
            // Return addresses point after the call: one byte back lands inside it.
            std::snprintf(frame, sizeof frame, " %s+0x%zx", info.dli_fname,
                          static_cast<size_t>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase) - 1));
        } else {
            std::snprintf(frame, sizeof frame, " %p", address);
        }
        text += frame;
    }
    return text;
}

void StallWatch::run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        const double sent = HostClock::now();
        {
            std::scoped_lock guard(lock_);
            ++posted_;
        }
        QMetaObject::invokeMethod(
            receiver_.get(),
            Handoff([this] {
                std::scoped_lock guard(lock_);
                ++ran_;
                answered_.notify_all();
            }),
            Qt::QueuedConnection);
        std::map<Stack, int> stacks;
        int samples = 0;
        std::unique_lock guard(lock_);
        while (ran_ != posted_) {
            // The call may never run once the loop has ended: the stop request wakes the wait.
            answered_.wait_for(guard, stop, sampleInterval, [this] { return ran_ == posted_; });
            if (stop.stop_requested()) {
                return;
            }
            if (ran_ != posted_ && HostClock::now() - sent > noteAboveSeconds) {
                guard.unlock();
                if (Stack stack = sampleGuiThread(); !stack.empty()) {
                    ++stacks[std::move(stack)];
                    ++samples;
                }
                guard.lock();
            }
        }
        guard.unlock();
        const double delay = HostClock::now() - sent;
        if (delay > noteAboveSeconds) {
            HookLog::noteAt(sent, "bloqueo " + std::to_string(static_cast<int>(delay * 1000.0)) + " ms");
            std::vector<std::pair<int, const Stack*>> often;
            for (const auto& [stack, count] : stacks) {
                often.emplace_back(count, &stack);
            }
            std::ranges::sort(often, [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t i = 0; i < std::min(often.size(), stacksNoted); ++i) {
                HookLog::noteAt(sent, "pila " + std::to_string(often[i].first) + "/" + std::to_string(samples) + ":" +
                                          describe(*often[i].second));
            }
        }
        std::this_thread::sleep_for(pingInterval);
    }
}

} // namespace zelvo
