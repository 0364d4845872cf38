#include "platform/core/Heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>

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
// pages stay with the process; after configure() every block from 2 MiB up goes back when freed. A 720p
// camera frame, copied 30 times a second, stays in the heap, where the next copy reuses its pages.
TEST(HeapTest, PictureSizedBlocksStayMappedAfterALargerOneIsFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own allocator serves malloc here, not the C library's";
#endif
    Heap::configure();
    ASSERT_TRUE(mappedOnItsOwn(size_t{8} << 20)); // a 1080p screen frame
    EXPECT_TRUE(mappedOnItsOwn(size_t{3} << 20)); // a 1080p camera frame
    EXPECT_TRUE(mappedOnItsOwn(size_t{2} << 20));
    EXPECT_FALSE(mappedOnItsOwn(1280 * 720 * 3 / 2)); // a 720p camera frame
    Heap::releaseFreed();
}
#endif

// The kilobytes of huge pages behind the mapping that holds `address`, from /proc/self/smaps.
long hugePageKilobytes(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// The video encoder asks for huge pages for its pictures; the kernel gathers them at first touch, which
// stalled every recording's first frames. After configure() such memory gets ordinary pages.
TEST(HeapTest, MemoryAskedForAsHugePagesGetsOrdinaryPages) {
    Heap::configure();
    constexpr size_t kHuge = size_t{2} << 20;
    constexpr size_t kBytes = 4 * kHuge;
    void* mapped = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [](void* m) { munmap(m, kBytes); });
    // Whole huge pages inside the mapping, as the encoder aligns its buffers.
    auto* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1));
    ASSERT_EQ(madvise(block, 2 * kHuge, MADV_HUGEPAGE), 0);
    std::memset(block, 1, 2 * kHuge);
    EXPECT_EQ(hugePageKilobytes(block), 0);
}

} // namespace
} // namespace zelvo
