#pragma once

#include "platform/media/SampleBuffer.h"

#include <atomic>
#include <mutex>
#include <span>
#include <vector>

namespace zelvo {

// Turns the microphone down briefly around each mouse-button press or release, so the presenter's own
// clicks are hardly heard. note() runs on the main thread, process() on the capture's "zelvo.capture"
// queue; `lock_` guards only the click list and is never held during audio work. `enabled` is read
// outside the lock. Times are host-clock seconds, like the presentation times of captured sound.
class ClickSuppressor {
public:
    static constexpr double lead = 0.012;
    static constexpr double tail = 0.085;
    static constexpr double ramp = 0.006;
    static constexpr double floorGain = 0.08;
    static constexpr double rise = 0.92;
    static constexpr double skipThreshold = 0.999;
    static constexpr double history = 5.0;
    static constexpr double marginBefore = 0.105;
    static constexpr double marginAfter = 0.032;

    std::atomic<bool> enabled{true};

    // One mouse-button event at host time t (seconds).
    void note(double t);

    // The buffer with the gain applied, or the buffer itself when no click lies near it, when
    // suppression is off, or when it is not float32 sound.
    SampleBuffer process(const SampleBuffer& buffer) const;

    // The gain of the frame at time t given the clicks near it.
    static double envelope(double t, std::span<const double> clicks);

    // A copy of the remembered click times, oldest first.
    std::vector<double> clicks() const;

private:
    mutable std::mutex lock_;
    std::vector<double> clicks_;
};

} // namespace zelvo
