#include "platform/capture/SoundPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kFrames = 480; // 10 ms blocks
constexpr double kBlock = static_cast<double>(kFrames) / kRate;

struct Case {
    std::string name;
    int blocks;
    // The clock's reading for block i, whose true start is i * kBlock.
    std::function<double(int i)> measured;
    // The largest distance allowed between a block's start and where the previous one ended.
    double maxStep;
    int restarts;
    // How far the last block may lie from the last measurement.
    double finalError;
    // The timing report block i's reading rests on; by default a new one for each block.
    std::function<int64_t(int i)> report = [](int i) { return i; };
};

class SoundPlacementTable : public ::testing::TestWithParam<Case> {};

TEST_P(SoundPlacementTable, FollowsTheSampleCount) {
    const Case& c = GetParam();
    SoundRun run;
    double previousEnd = 0;
    double largestStep = 0;
    int restarts = -1; // the first block always starts a run
    double last = 0;
    for (int i = 0; i < c.blocks; ++i) {
        const SoundPlacement placed = placeSoundBlock(run, c.measured(i), kFrames, kRate, c.report(i));
        if (placed.restarted) {
            ++restarts;
        } else {
            largestStep = std::max(largestStep, std::abs(placed.time - previousEnd));
        }
        previousEnd = placed.time + kBlock;
        last = placed.time;
        run = placed.run;
    }
    EXPECT_LE(largestStep, c.maxStep);
    EXPECT_EQ(restarts, c.restarts);
    EXPECT_NEAR(last, c.measured(c.blocks - 1), c.finalError);
}

const double kSlewPerBlock = SoundRun::kMaxSlew * kBlock;

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundPlacementTable,
    ::testing::Values(
        // Read times jitter by a few milliseconds around the truth: the blocks stay back to back.
        Case{"Jitter", 500, [](int i) { return 10 + i * kBlock + 0.004 * std::sin(i * 1.7); },
             kSlewPerBlock + 1e-12, 0, 0.005},
        // The server's latency figure swings by 300 ms for a second: some milliseconds of correction,
        // never a jump, worked off again afterwards.
        Case{"LatencySwing", 1500, [](int i) { return 10 + i * kBlock + (i >= 200 && i < 300 ? 0.3 : 0.0); },
             kSlewPerBlock + 1e-12, 0, 0.005},
        // The sound card runs 100 ppm slower than the host clock: the run follows it slowly.
        Case{"SlowDrift", 12000, [](int i) { return 10 + i * kBlock * 1.0001; }, kSlewPerBlock + 1e-12, 0,
             0.003},
        // The first reading was 20 ms late: it is worked off in small steps.
        Case{"LateFirstReading", 3000, [](int i) { return 10 + i * kBlock + (i == 0 ? 0.02 : 0.0); },
             kSlewPerBlock + 1e-12, 0, 0.001},
        // The reading thread stalled: readings 0.8 s late for a quarter of a second, then right again.
        Case{"ReadingStall", 400, [](int i) { return 10 + i * kBlock + (i >= 200 && i < 225 ? 0.8 : 0.0); },
             kSlewPerBlock + 1e-12, 0, 1e-9},
        // The source stalled for two seconds: a new run begins where the sound resumes.
        Case{"Stall", 400, [](int i) { return 10 + i * kBlock + (i >= 200 ? 2.0 : 0.0); },
             kSlewPerBlock + 1e-12, 1, 1e-9},
        // A second of readings 1.9 s early, all interpolated from one report: the next report puts them
        // right again, and nothing moved.
        Case{"OneBadReport", 400, [](int i) { return 10 + i * kBlock - (i >= 200 && i < 300 ? 1.9 : 0.0); },
             kSlewPerBlock + 1e-12, 0, 0.001, [](int i) { return i >= 200 && i < 300 ? 200 : i; }},
        // The same, but the next report finds the sound 1.9 s earlier too: the run starts over there.
        Case{"ConfirmedByTheNextReport", 400, [](int i) { return 10 + i * kBlock - (i >= 200 ? 1.9 : 0.0); },
             kSlewPerBlock + 1e-12, 1, 1e-9, [](int i) { return i >= 200 && i < 300 ? 200 : i; }}),
    [](const auto& info) { return info.param.name; });

TEST(SoundPlacement, FirstBlockStartsAtItsMeasuredTime) {
    const SoundPlacement placed = placeSoundBlock(SoundRun{}, 12.5, kFrames, kRate, 0);
    EXPECT_TRUE(placed.restarted);
    EXPECT_DOUBLE_EQ(placed.time, 12.5);
    EXPECT_EQ(placed.run.frames, kFrames);
    // The next block follows by its count, whatever the clock says within the limits.
    const SoundPlacement next = placeSoundBlock(placed.run, 12.5 + kBlock + 0.01, kFrames, kRate, 1);
    EXPECT_FALSE(next.restarted);
    EXPECT_NEAR(next.time, 12.5 + kBlock, kSlewPerBlock);
}

TEST(SoundPlacement, FollowingBlocksKeepTheirCountUnlessTheyPartFromTheTimeline) {
    struct Row {
        const char* name;
        int64_t next;
        int64_t arrivalEnd;
        int64_t expected;
    };
    const int64_t limit = 12000;
    for (const Row& row : {
             Row{"first block: where it arrived", -1, 48000, 48000 - kFrames},
             Row{"arrived a little early or late: by its count", 50000, 48000, 50000},
             Row{"exactly on time", 47520, 48000, 47520},
             Row{"stopped being fed for a second: where it arrived", 10000, 58000, 58000 - kFrames},
             Row{"far ahead of the timeline: where it arrived", 80000, 48000, 48000 - kFrames},
         }) {
        EXPECT_EQ(placeFollowingBlock(row.next, row.arrivalEnd, kFrames, limit), row.expected) << row.name;
    }
}

TEST(SoundPlacement, TimelinePiecesAreDeliveredInSteadyBlocksWithNothingLostOrDoubled) {
    struct Row {
        const char* name;
        // Lengths in arrival order; a negative one is a gap of that length before the next piece (the run
        // restarted).
        std::vector<int64_t> pieces;
    };
    for (const Row& row : {
             Row{"whole fragments: one block each", {480, 480, 480}},
             // Two programs at different rates: the server splits its blocks where its mixing did.
             Row{"split fragments", {1, 479, 1, 199, 97, 183, 1, 479, 1, 200, 92, 188, 57, 424}},
             Row{"a late burst", {480, 480, 480, 480, 480, 480, 480, 480, 480, 480, 1, 2, 1}},
             Row{"single frames", std::vector<int64_t>(1200, 1)},
             Row{"a gap is never bridged", {1, 479, 57, -4800, 424, 1, 1, 479, 100}},
             Row{"a piece longer than a block", {57, 4800, 1, 2}},
         }) {
        SCOPED_TRACE(row.name);
        std::deque<TimelineBlock> queue;
        std::vector<std::pair<int64_t, int64_t>> played; // the timeline ranges given
        int64_t index = 0;
        for (const int64_t piece : row.pieces) {
            if (piece < 0) {
                index -= piece;
                continue;
            }
            const TimelineBlock block{index, piece, 10.0 + static_cast<double>(index) / kRate};
            queueTimelineBlock(queue, block, kFrames);
            played.emplace_back(index, index + piece);
            index += piece;
        }
        // Every frame given is in exactly one block, at its own place and time.
        int64_t queued = 0;
        for (size_t i = 0; i < queue.size(); ++i) {
            const TimelineBlock& block = queue[i];
            EXPECT_DOUBLE_EQ(block.time, 10.0 + static_cast<double>(block.index) / kRate) << "block " << i;
            if (i > 0) {
                EXPECT_GE(block.index, queue[i - 1].index + queue[i - 1].frames) << "block " << i;
            }
            const bool last = i + 1 == queue.size() || queue[i + 1].index != block.index + block.frames;
            if (!last) {
                EXPECT_GE(block.frames, kFrames) << "block " << i;
            }
            EXPECT_LT(block.frames, kFrames + 4800) << "block " << i;
            // A block covers only frames that were given: none of a gap.
            int64_t given = 0;
            for (const auto& [from, to] : played) {
                const int64_t end = block.index + block.frames;
                given += std::max<int64_t>(0, std::min(to, end) - std::max(from, block.index));
            }
            EXPECT_EQ(given, block.frames) << "block " << i;
            queued += block.frames;
        }
        int64_t total = 0;
        for (const auto& [from, to] : played) {
            total += to - from;
        }
        EXPECT_EQ(queued, total);
        if (std::string(row.name) != "a piece longer than a block") {
            EXPECT_LE(queue.size(), static_cast<size_t>(total / kFrames + 2));
        }
    }
}

TEST(SoundPlacement, LatencyTrustsOnlyReportsTakenAfterTheFirstSound) {
    struct Row {
        const char* name;
        std::optional<double> reported;
        bool reportedAfterSound;
        double expected;
    };
    const double queued = 0.01;
    for (const Row& row : {
             Row{"a report after the first sound: the server's figure", 0.02, true, 0.02},
             // A monitor of a sink that renders ahead: the sound is heard after it was read.
             Row{"ahead of playback: heard later", -0.015, true, -0.015},
             // The sink had rendered 375 ms ahead before the stream connected: its monitor sent nothing
             // for that long, and the report from the connection counts the wait as sound held back.
             Row{"a report from before the first sound: what the stream holds", 0.375, false, queued},
             Row{"no figure: what the stream holds", std::nullopt, true, queued},
         }) {
        EXPECT_DOUBLE_EQ(soundLatency(row.reported, row.reportedAfterSound, queued), row.expected) << row.name;
    }
}

} // namespace
} // namespace zelvo
