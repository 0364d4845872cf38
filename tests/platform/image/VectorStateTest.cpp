#include "platform/image/ColorConversion.h"
#include "platform/image/ImageKernels.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace zelvo;

#if defined(__x86_64__) && !defined(__AVX__)

namespace {

// Whether the processor reports which register states are in use (XGETBV with ECX = 1).
bool canAskInUse() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx")) {
        return false;
    }
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xd), "c"(1));
    return (a & 4) != 0;
}

bool upperHalvesInUse() {
    unsigned low = 0;
    unsigned high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & 4) != 0;
}

// What a library built for AVX can leave behind: a 256-bit register with its upper half set.
void dirtyUpperHalves() {
    __asm__ volatile("vcmpps $15, %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
}

} // namespace

// SSE code runs slowly on some processors while the upper halves of the AVX registers are in use;
// every kernel must clear them on entry, whatever the caller ran before.
TEST(VectorState, EveryKernelClearsTheUpperHalves) {
    if (!canAskInUse()) {
        GTEST_SKIP() << "the processor cannot tell which register states are in use";
    }
    std::vector<uint8_t> a(64 * 32 * 4, 200);
    std::vector<uint8_t> b(64 * 32 * 4, 100);
    std::vector<uint8_t> luma(64 * 32, 90);
    std::vector<uint8_t> chroma(64 * 16, 128);
    const ImageView dst{a.data(), 64, 32, 64 * 4};
    const ConstImageView src{b.data(), 64, 32, 64 * 4};
    const Nv12View nv12{luma.data(), 64, chroma.data(), 64, 64, 32};
    const Nv12Target nv12Out{luma.data(), 64, chroma.data(), 64, 64, 32};
    ImageContext ctx;
    const std::vector<std::pair<const char*, std::function<void()>>> kernels = {
        {"fill",
         [&] {
             fill(dst, {0, 0, 8, 8}, {0.2, 0.4, 0.6});
         }},
        {"drawScaled",
         [&] {
             drawScaled(ctx, src, {1, 1, 30, 15}, dst, {0, 0, 64, 32}, {0, 0, 64, 32}, Compose::copy);
         }},
        {"drawScaledPlane",
         [&] {
             drawScaledPlane(ctx, {luma.data(), 64, 32, 64, 1}, {0, 0, 32, 16}, {b.data(), 64, 32, 64, 1},
                             {0, 0, 64, 32}, {16, 0});
         }},
        {"sourceOver",
         [&] {
             sourceOver(dst, src, 3, 4, {0, 0, 64, 32});
         }},
        {"blendWithScaled",
         [&] {
             blendWithScaled(ctx, dst, {0, 0, 64, 32}, {32, 16, 5, 9}, 0.3);
         }},
        {"nv12ToBgra",
         [&] {
             nv12ToBgra(nv12, {true, true}, dst, 0, 32, 8, 40);
         }},
        {"bgraToNv12",
         [&] {
             bgraToNv12(src, {true, true}, nv12Out, 0, 32);
         }},
    };
    for (const auto& [name, run] : kernels) {
        dirtyUpperHalves();
        ASSERT_TRUE(upperHalvesInUse()) << "the test could not set the state";
        run();
        EXPECT_FALSE(upperHalvesInUse()) << name;
    }
}

#endif
