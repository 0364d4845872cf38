#include "platform/capture/SoundPlacement.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

SoundPlacement placeSoundBlock(const SoundRun& run, double measured, int64_t frames, int rate,
                               int64_t report) {
    const double duration = static_cast<double>(frames) / rate;
    const double counted = run.start + static_cast<double>(std::max<int64_t>(run.frames, 0)) / rate;
    if (run.frames < 0) {
        return {measured, true, SoundRun{measured, frames}};
    }
    SoundRun next = run;
    if (std::abs(measured - counted) > SoundRun::kRestartSeconds) {
        if (run.away > 0 && run.away + duration > SoundRun::kRestartAfterSeconds && report > run.awayReport) {
            return {measured, true, SoundRun{measured, frames}};
        }
        // A reading this far off says nothing about drift: the block follows the count.
        if (run.away == 0) {
            next.awayReport = report;
        }
        next.away += duration;
        next.frames += frames;
        return {counted, false, next};
    }
    next.away = 0;
    next.awayReport = -1;
    const double weight = std::min(1.0, duration / SoundRun::kSmoothingSeconds);
    next.error += (measured - counted - next.error) * weight;
    const double limit = SoundRun::kMaxSlew * duration;
    const double step = std::clamp(next.error, -limit, limit);
    next.start += step;
    next.error -= step;
    next.frames += frames;
    return {counted + step, false, next};
}

double soundLatency(std::optional<double> reported, bool reportedAfterSound, double queued) {
    return reported && reportedAfterSound ? *reported : queued;
}

int64_t placeFollowingBlock(int64_t next, int64_t arrivalEnd, int64_t frames, int64_t limit) {
    const int64_t arrived = arrivalEnd - frames;
    if (next < 0 || std::abs(next - arrived) > limit) {
        return arrived;
    }
    return next;
}

void queueTimelineBlock(std::deque<TimelineBlock>& queue, const TimelineBlock& block, int64_t steadyFrames) {
    if (block.frames <= 0) {
        return;
    }
    if (!queue.empty()) {
        TimelineBlock& last = queue.back();
        if (last.index + last.frames == block.index && last.frames < steadyFrames) {
            last.frames += block.frames;
            return;
        }
    }
    queue.push_back(block);
}

} // namespace zelvo
