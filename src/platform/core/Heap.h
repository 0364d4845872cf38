#pragma once

namespace zelvo {

// How the process's heap treats the picture-sized blocks that every recording allocates and frees on
// many threads (frames, encoder and decoder buffers). Any thread.
namespace Heap {

// Called once at the start of main, before any other thread runs. Blocks from 2 MiB up (a 1080p
// frame) are mapped on their own and unmapped when freed, whatever was freed before (the C library
// otherwise raises that limit to the largest block freed, and frames then settle in per-thread arenas
// that never shrink). Smaller ones, a 720p camera frame among them, come from the heap, and each
// arena keeps up to 2 MiB free at its top for the next such block.
// Memory asked for as huge pages gets ordinary ones, in this process and the ones it starts.
void configure();

// Hands the pages of freed memory in every arena back to the system. Takes a few milliseconds with a
// large heap: call it on a pool thread once a recording is over.
void releaseFreed();

// Runs releaseFreed on the task pool once a second has passed without another call: for work whose
// threads go on freeing for a moment after it reports done (a file's decoding for a poster, a still or
// the player).
void releaseFreedSoon();

} // namespace Heap

} // namespace zelvo
