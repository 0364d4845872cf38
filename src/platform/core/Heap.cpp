#include "platform/core/Heap.h"

#include "platform/core/MainQueue.h"
#include "platform/core/TaskPool.h"

#include <atomic>
#include <cstdint>
#include <malloc.h>
#include <sys/prctl.h>

namespace zelvo::Heap {

namespace {

// Above a 720p camera frame (NV12, 1.4 MB), below a 1080p one (3.1 MB) and any screen frame.
constexpr int kMappedBlockBytes = 2 << 20;
constexpr double kQuietSeconds = 1.0;

std::atomic<uint64_t> lastRequest{0};

} // namespace

void configure() {
#if defined(__GLIBC__)
    // Setting the limit also stops the C library from moving it on its own.
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    // A camera's frames are copied into fresh blocks 30 times a second. Mapped on their own, each
    // copy faulted in and zeroed every page anew, which cost ten times the copy; kept in the heap,
    // the free space one frame leaves at its top is there for the next, instead of going back to the
    // system at every free.
    mallopt(M_TRIM_THRESHOLD, kMappedBlockBytes);
#endif
    // The H.264 encoder asks for huge pages for its picture buffers, which it makes during a
    // recording's first frames. The kernel gathers each huge page on first touch, and that held the
    // encoder up for most of a second at the start of a recording (on two busy cores, two seconds of
    // dropped frames); with ordinary pages those frames take a few milliseconds more than later ones.
    // Child processes inherit this.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
}

void releaseFreed() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void releaseFreedSoon() {
    const uint64_t request = ++lastRequest;
    MainQueue::after(kQuietSeconds, [request] {
        if (lastRequest.load() == request) {
            runOnPool([] { releaseFreed(); });
        }
    });
}

} // namespace zelvo::Heap
