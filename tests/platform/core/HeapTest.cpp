#include "platform/core/Heap.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>

namespace zelvo {
namespace {

#if defined(__GLIBC__)
// Whether a block of `bytes` is mapped on its own, and so unmapped when freed.
bool mappedOnItsOwn(size_t bytes) {
    const size_t before = mallinfo2().hblks;
    // volatile: the compiler may not drop a block that is never read.
    auto* volatile block = static_cast<char*>(std::malloc(bytes));
    std::memset(block, 1, bytes);
    const bool mapped = mallinfo2().hblks == before + 1;
    std::free(block);
    return mapped;
}

// Once a whole frame has been freed the C library would keep smaller pictures in the heap, where their
// pages stay with the process; after configure() every picture-sized block goes back when freed.
TEST(HeapTest, PictureSizedBlocksStayMappedAfterALargerOneIsFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own allocator serves malloc here, not the C library's";
#endif
    Heap::configure();
    ASSERT_TRUE(mappedOnItsOwn(size_t{8} << 20)); // a 1080p frame
    EXPECT_TRUE(mappedOnItsOwn(size_t{3} << 20));
    EXPECT_TRUE(mappedOnItsOwn(size_t{1} << 20));
    Heap::releaseFreed();
}
#endif

} // namespace
} // namespace zelvo
