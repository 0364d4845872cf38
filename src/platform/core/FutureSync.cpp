// Under ThreadSanitizer only: tells it how a QFuture orders the threads that share it. Qt's library is
// not built with ThreadSanitizer, so it cannot see that whatever the thread that finishes a future did
// (its result's work, the exception it set) happens before a waiter wakes, nor that the last holder of
// a future frees its results after every other holder let go. These definitions stand in for Qt's
// own entry points in the program, mark those orderings on the future's shared state and call Qt's.
#if defined(__SANITIZE_THREAD__)

#include <QFutureInterfaceBase>

#include <dlfcn.h>
#include <exception>
#include <type_traits>
#include <sanitizer/tsan_interface.h>

namespace {

// A QFutureInterfaceBase is its table of virtual functions and the pointer to the state all copies of
// one future share.
static_assert(sizeof(QFutureInterfaceBase) == 2 * sizeof(void*));

// Read without instrumentation: Qt may hand the future itself to this thread in a way only it sees.
__attribute__((no_sanitize("thread"))) void* sharedState(const QFutureInterfaceBase* future) {
    return reinterpret_cast<void* const*>(future)[1];
}

void finishedBy(const QFutureInterfaceBase* future) { __tsan_release(sharedState(future)); }
void seenBy(const QFutureInterfaceBase* future) { __tsan_acquire(sharedState(future)); }

template <class Function> Function qtOwn(const char* symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// Calls Qt's function, then acquires even when it rethrows the future's exception.
template <class Call> decltype(auto) waiting(const QFutureInterfaceBase* future, Call call) {
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            seenBy(future);
        } else {
            decltype(auto) answer = call();
            seenBy(future);
            return answer;
        }
    } catch (...) {
        seenBy(future);
        throw;
    }
}

} // namespace

void QFutureInterfaceBase::reportFinished() {
    static const auto qt = qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    finishedBy(this);
    qt(this);
}

void QFutureInterfaceBase::reportException(std::exception_ptr exception) {
    static const auto qt = qtOwn<void (*)(QFutureInterfaceBase*, std::exception_ptr)>(
        "_ZN20QFutureInterfaceBase15reportExceptionENSt15__exception_ptr13exception_ptrE");
    finishedBy(this);
    qt(this, std::move(exception));
}

void QFutureInterfaceBase::reportCanceled() {
    static const auto qt = qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportCanceledEv");
    finishedBy(this);
    qt(this);
}

void QFutureInterfaceBase::waitForFinished() {
    static const auto qt = qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    waiting(this, [this] { qt(this); });
}

void QFutureInterfaceBase::waitForResult(int index) {
    static const auto qt = qtOwn<void (*)(QFutureInterfaceBase*, int)>("_ZN20QFutureInterfaceBase13waitForResultEi");
    waiting(this, [this, index] { qt(this, index); });
}

bool QFutureInterfaceBase::isFinished() const {
    static const auto qt = qtOwn<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isFinishedEv");
    return waiting(this, [this] { return qt(this); });
}

bool QFutureInterfaceBase::isCanceled() const {
    static const auto qt = qtOwn<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    return waiting(this, [this] { return qt(this); });
}

void QFutureInterfaceBase::rethrowPossibleException() {
    static const auto qt =
        qtOwn<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase24rethrowPossibleExceptionEv");
    waiting(this, [this] { qt(this); });
}

bool QFutureInterfaceBase::derefT() const noexcept {
    static const auto qt = qtOwn<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase6derefTEv");
    finishedBy(this);
    const bool othersHold = qt(this);
    if (!othersHold) {
        seenBy(this);
    }
    return othersHold;
}

#endif
