#pragma once

namespace zelvo {

// The kernels are built for SSE2. On processors with AVX, SSE instructions run slowly while the upper
// halves of the AVX registers are still marked in use, and some library code leaves them so when it
// returns (Qt's antialiased strokes, here, the pointer bubble's ring): the compositor then took 1.7
// times as long for a 2160p frame. Every kernel clears that state on entry; it costs a cycle.
void clearUpperVectorState();

} // namespace zelvo
