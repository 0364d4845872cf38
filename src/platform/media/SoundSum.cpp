#include "platform/media/SoundSum.h"

#include <algorithm>
#include <limits>

namespace zelvo {

SoundSum::SoundSum(int sources, int channels, int64_t waitFrames)
    : channels_(channels), waitFrames_(waitFrames), sources_(static_cast<size_t>(sources)) {}

std::optional<SoundSum::Block> SoundSum::add(int source, int64_t first, const float* const* planes, int frames) {
    Source& s = sources_[static_cast<size_t>(source)];
    if (s.ended || frames <= 0) {
        return std::nullopt;
    }
    // Nothing before summed_ is held: a source that fell behind starts again there.
    s.end = std::max(s.end, summed_);
    if (first > s.end) {
        s.held.insert(s.held.end(), static_cast<size_t>((first - s.end) * channels_), 0.0f);
        s.end = first;
    }
    // Frames given twice, or for a stretch already summed, are left out.
    for (int64_t i = s.end - first; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c) {
            s.held.push_back(planes[c][i]);
        }
    }
    s.end = std::max(s.end, first + frames);
    return take();
}

std::optional<SoundSum::Block> SoundSum::end(int source) {
    sources_[static_cast<size_t>(source)].ended = true;
    return take();
}

bool SoundSum::ended() const {
    return std::all_of(sources_.begin(), sources_.end(), [](const Source& s) { return s.ended; });
}

std::optional<SoundSum::Block> SoundSum::take() {
    int64_t ready = std::numeric_limits<int64_t>::max();
    int64_t lead = 0;
    for (const Source& s : sources_) {
        lead = std::max(lead, s.end);
        if (!s.ended) {
            ready = std::min(ready, s.end);
        }
    }
    if (ended()) {
        ready = lead;
    }
    ready = std::max(ready, lead - waitFrames_);
    if (ready <= summed_) {
        return std::nullopt;
    }
    Block block{summed_, std::vector<float>(static_cast<size_t>((ready - summed_) * channels_), 0.0f)};
    for (Source& s : sources_) {
        const int64_t front = s.end - static_cast<int64_t>(s.held.size()) / channels_;
        const int64_t from = std::max(front, summed_);
        const int64_t to = std::min(s.end, ready);
        for (int64_t frame = from; frame < to; ++frame) {
            const auto out = static_cast<size_t>((frame - summed_) * channels_);
            const auto in = static_cast<size_t>((frame - front) * channels_);
            for (int c = 0; c < channels_; ++c) {
                block.samples[out + static_cast<size_t>(c)] += s.held[in + static_cast<size_t>(c)];
            }
        }
        const int64_t used = std::clamp<int64_t>(ready - front, 0, static_cast<int64_t>(s.held.size()) / channels_);
        s.held.erase(s.held.begin(), s.held.begin() + used * channels_);
    }
    summed_ = ready;
    return block;
}

} // namespace zelvo
