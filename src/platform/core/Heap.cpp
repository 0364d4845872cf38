#include "platform/core/Heap.h"

#include <malloc.h>

namespace zelvo::Heap {

namespace {

constexpr int kMappedBlockBytes = 1 << 20;

} // namespace

void configure() {
#if defined(__GLIBC__)
    // Setting the limit also stops the C library from moving it on its own.
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
#endif
}

void releaseFreed() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zelvo::Heap
