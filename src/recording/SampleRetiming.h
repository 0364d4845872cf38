#pragma once

#include "platform/core/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <optional>

namespace zelvo {

// Timing copies of a sample buffer: only the timing changes, the media data is shared. Any thread.

// Presentation and (valid) decode time moved back by `offset`, the duration kept. A zero offset
// gives the buffer itself; a buffer without a presentation time gives nothing.
std::optional<SampleBuffer> retimed(const SampleBuffer& sample, MediaTime offset);

// One timing entry: presentation time `time`, duration and decode time invalid.
std::optional<SampleBuffer> retimedTo(const SampleBuffer& sample, MediaTime time);

} // namespace zelvo
