#include "recording/SampleRetiming.h"

namespace zelvo {

std::optional<SampleBuffer> retimed(const SampleBuffer& sample, MediaTime offset) {
    if (offset == MediaTime::zero()) {
        return sample;
    }
    const SampleTiming& timing = sample.timing();
    if (!sample.isValid() || !timing.presentationTime.isValid() || !offset.isValid()) {
        return std::nullopt;
    }
    SampleTiming moved = timing;
    moved.presentationTime = timing.presentationTime - offset;
    if (timing.decodeTime.isValid()) {
        moved.decodeTime = timing.decodeTime - offset;
    }
    return sample.withTiming(moved);
}

std::optional<SampleBuffer> retimedTo(const SampleBuffer& sample, MediaTime time) {
    if (!sample.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return sample.withTiming(SampleTiming{MediaTime::invalid(), time, MediaTime::invalid()});
}

} // namespace zelvo
