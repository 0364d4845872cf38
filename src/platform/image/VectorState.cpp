#include "platform/image/VectorState.h"

namespace zelvo {

void clearUpperVectorState() {
#if defined(__x86_64__) && !defined(__AVX__)
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    if (avx) {
        __asm__ volatile("vzeroupper");
    }
#endif
    // Built for AVX (every vector instruction then has the VEX encoding) or not for x86: nothing to do.
}

} // namespace zelvo
