#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zelvo {

// The running sum of several sound tracks on one timeline counted in frames. Each source gives its
// frames in order, placed by the index of their first frame (a gap before a block counts as silence);
// the sum of a stretch is given back once every source that has not ended reached it, each source at
// full level. A source more than `waitFrames` behind the one furthest ahead stops holding the sum back:
// it counts as silent there, and what it gives later for that stretch is left out, so what is held
// stays bounded.
//
// Not thread-safe: its owner serialises the calls.
class SoundSum {
public:
    struct Block {
        int64_t first = 0;          // timeline frame of the block's first frame
        std::vector<float> samples; // interleaved
    };

    SoundSum(int sources, int channels, int64_t waitFrames);

    // `planes` holds one pointer per channel to `frames` samples.
    std::optional<Block> add(int source, int64_t first, const float* const* planes, int frames);
    // The source gives nothing more: it no longer holds the sum back.
    std::optional<Block> end(int source);
    bool ended() const;

private:
    struct Source {
        int64_t end = 0;          // timeline frame after the last one given
        std::deque<float> held;   // interleaved, the frames just before `end` not yet summed
        bool ended = false;
    };

    std::optional<Block> take();

    const int channels_;
    const int64_t waitFrames_;
    std::vector<Source> sources_;
    int64_t summed_ = 0; // timeline frames given back
};

} // namespace zelvo
