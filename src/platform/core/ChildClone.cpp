// Under ThreadSanitizer only: Qt starts child processes (QProcess) with clone(CLONE_VM | CLONE_VFORK), a
// child that runs in the caller's memory until it execs. GCC 12's ThreadSanitizer takes every clone for a
// fork and does the child's side of its fork bookkeeping in that child: in the shared memory, the calling
// thread then ignores all its synchronisation for good, and so does every thread started later in the
// process, so each hand-off of theirs would read as a race. Such clones go straight to the C library
// here; the others, real forks, still pass through ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)

#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>

// Named in the link of every program (platform/core/CMakeLists.txt), so that this file is taken from the
// archive even though no code of ours calls clone.
extern "C" const int zelvoChildClone = 1;

extern "C" int clone(int (*run)(void*), void* stack, int flags, void* argument, ...) noexcept {
    va_list rest;
    va_start(rest, argument);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto library =
        reinterpret_cast<Clone>(dlsym(dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD), "clone"));
    static const auto sanitizer = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    const Clone next = (flags & CLONE_VM) != 0 ? library : sanitizer;
    return next(run, stack, flags, argument, parentTid, tls, childTid);
}

#endif
