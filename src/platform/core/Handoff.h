#pragma once

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace zelvo {

// Work handed to another thread through Qt (a queued call, a job on a QThreadPool). Qt's library is not
// built with ThreadSanitizer, so the locks and atomics with which it passes the work on are invisible to
// it, and every such hand-off would read as a data race. A Handoff marks the hand-off itself: all the
// sender did before handing the work on happens before the work runs, and the work runs before it and
// what it captured are destroyed, on whichever thread drops it. Outside ThreadSanitizer it only holds the
// work. Qt keeps the object where it was made (a std::function stores a holder that is not trivially
// copyable on the heap), so its address names the hand-off.
template <class F>
class Handoff {
public:
    explicit Handoff(F work) : work_(std::move(work)) { release(); }
    Handoff(Handoff&& other) noexcept : work_(std::move(other.work_)) { release(); }
    Handoff(const Handoff& other) : work_(other.work_) { release(); }
    Handoff& operator=(const Handoff&) = delete;
    ~Handoff() { acquire(); }

    void operator()() {
        acquire();
        work_();
        release();
    }

private:
    void release() const {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(const_cast<Handoff*>(this));
#endif
    }
    void acquire() const {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(const_cast<Handoff*>(this));
#endif
    }

    F work_;
};

// The same marks for data handed to a C library that calls back with it on threads of its own
// (GStreamer's streaming threads): the owner marks the data handed over once it is complete; each
// callback holds a CallbackUse while it works with it, and the library's release of the data marks it
// received first, so that release comes after all the callbacks did.
inline void handedOver([[maybe_unused]] const void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(data));
#endif
}

inline void received([[maybe_unused]] const void* data) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(data));
#endif
}

class CallbackUse {
public:
    explicit CallbackUse(const void* data) : data_(data) { received(data_); }
    ~CallbackUse() { handedOver(data_); }
    CallbackUse(const CallbackUse&) = delete;
    CallbackUse& operator=(const CallbackUse&) = delete;

private:
    const void* data_;
};

} // namespace zelvo
