#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace zelvo {

// Where the blocks of a continuous sound capture go on the host-clock timeline. The sound card's
// sample count decides: each block follows the previous one exactly. The clock (a block's read time
// minus the server's latency, which jitters by milliseconds and swings by hundreds of them when a
// sink starts or stops being fed) only steers the run against slow drift, by at most kMaxSlew seconds
// per second of sound, and restarts it once the readings have stayed more than kRestartSeconds away
// for kRestartAfterSeconds of sound and a timing report newer than the one they first rested on still
// puts them there (a stall of the reading thread alone restarts nothing, and neither do readings
// interpolated from one report, which can all be wrong together).
//
// Pure values; any thread.
struct SoundRun {
    double start = 0;    // host time of the run's first frame, with the corrections made so far
    int64_t frames = -1; // frames placed in this run; negative before the first block
    double error = 0;    // smoothed measured-minus-counted time not yet corrected
    double away = 0;     // seconds of sound whose readings lay more than kRestartSeconds away
    int64_t awayReport = -1; // the timing report the first of those readings rested on

    static constexpr double kRestartSeconds = 0.5;
    static constexpr double kRestartAfterSeconds = 0.5;
    static constexpr double kMaxSlew = 0.002;
    static constexpr double kSmoothingSeconds = 2.0;

    bool operator==(const SoundRun&) const = default;
};

struct SoundPlacement {
    double time;    // host time of the block's first frame
    bool restarted; // the block begins a new run (the first block, or after a lasting jump)
    SoundRun run;   // the run after this block
};

// Places a block of `frames` frames at `rate` whose first frame the clock measured at `measured`, a
// reading that rests on the timing report numbered `report` (numbers grow with each new report).
SoundPlacement placeSoundBlock(const SoundRun& run, double measured, int64_t frames, int rate,
                               int64_t report);

// How long ago (negative: how long ahead) the first frame a capture stream gives next was heard. The
// server's figure (`reported`, signed: a monitor of a sink that renders ahead gives sound before it is
// heard) is interpolated from its last timing report as if sound had flowed ever since; a report taken
// before the first sound arrived counts the whole wait for it (a sink that had rendered ahead sends its
// monitor nothing for hundreds of milliseconds) as sound held back. Until a report follows the first
// sound only the sound the stream holds, `queued` seconds, is known to lie between.
double soundLatency(std::optional<double> reported, bool reportedAfterSound, double queued);

// Where a block of another stream fed by the same sound card goes on a timeline counted in frames:
// right after the stream's previous block (`next`, negative before the first), unless that is more than
// `limit` frames away from where its arrival puts it (the timeline's end when it arrived, `arrivalEnd`,
// minus its own length); then it is placed by its arrival. The two streams share one clock, so they
// part only when one of them stopped being fed.
int64_t placeFollowingBlock(int64_t next, int64_t arrivalEnd, int64_t frames, int64_t limit);

// A stretch of a capture's timeline: `frames` frames from timeline frame `index`, the first heard at host
// time `time`.
struct TimelineBlock {
    int64_t index;
    int64_t frames;
    double time;
};

// Queues a block of the timeline for delivery. The server hands sound over in pieces as small as one frame
// where its mixing splits a block (several programs playing, another rate); a piece that follows the last
// queued block without a gap joins it while that block is shorter than `steadyFrames`, so what is delivered
// comes in buffers of about that length, as the sound card gives them, and a writer that queues a bounded
// number of buffers keeps seconds of sound, not milliseconds.
void queueTimelineBlock(std::deque<TimelineBlock>& queue, const TimelineBlock& block, int64_t steadyFrames);

} // namespace zelvo
