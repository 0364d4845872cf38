#include "platform/media/SoundSum.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace zelvo;

namespace {

// Mono: one plane per block.
std::optional<SoundSum::Block> add(SoundSum& sum, int source, int64_t first, std::vector<float> samples) {
    const float* planes[1] = {samples.data()};
    return sum.add(source, first, planes, static_cast<int>(samples.size()));
}

// Every block given back, laid end to end; each must follow the previous one.
struct Collected {
    int channels = 1;
    std::vector<float> samples;
    void take(const std::optional<SoundSum::Block>& block) {
        if (block) {
            EXPECT_EQ(block->first, static_cast<int64_t>(samples.size()) / channels);
            samples.insert(samples.end(), block->samples.begin(), block->samples.end());
        }
    }
};

} // namespace

TEST(SoundSum, GivesEachStretchOnceEverySourceReachedIt) {
    SoundSum sum(2, 1, 1000);
    Collected out;
    out.take(add(sum, 0, 0, {1, 1, 1, 1}));
    EXPECT_TRUE(out.samples.empty()) << "the second source has not reached any frame";
    out.take(add(sum, 1, 0, {2, 2}));
    EXPECT_EQ(out.samples, (std::vector<float>{3, 3}));
    out.take(add(sum, 1, 2, {2, 2, 2}));
    EXPECT_EQ(out.samples, (std::vector<float>{3, 3, 3, 3}));
    out.take(sum.end(1));
    EXPECT_EQ(out.samples.size(), 4u) << "the first source may still give frame 4";
    out.take(sum.end(0));
    EXPECT_EQ(out.samples, (std::vector<float>{3, 3, 3, 3, 2}));
    EXPECT_TRUE(sum.ended());
}

TEST(SoundSum, PlacesBlocksByTheirFirstFrame) {
    struct Case {
        const char* name;
        int64_t firstOfSecond; // where the second block of source 0 starts
        std::vector<float> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"contiguous", 2, {1, 1, 5, 5}},
             {"a gap is silence", 3, {1, 1, 0, 5, 5}},
             {"frames given twice count once", 1, {1, 1, 5}},
         }) {
        SCOPED_TRACE(c.name);
        SoundSum sum(2, 1, 1000);
        Collected out;
        out.take(add(sum, 0, 0, {1, 1}));
        out.take(add(sum, 0, c.firstOfSecond, {5, 5}));
        out.take(sum.end(0));
        out.take(sum.end(1));
        EXPECT_EQ(out.samples, c.expected);
    }
}

TEST(SoundSum, ASourceThatFellFarBehindNoLongerHoldsTheSumBack) {
    SoundSum sum(2, 2, 3);
    Collected out{2};
    const std::vector<float> left{1, 1, 1, 1, 1};
    const std::vector<float> right{2, 2, 2, 2, 2};
    const float* planes[2] = {left.data(), right.data()};
    out.take(sum.add(0, 0, planes, 5));
    // Five frames ahead, three may wait: two are given with the silent source counted as silence.
    EXPECT_EQ(out.samples, (std::vector<float>{1, 2, 1, 2}));
    // The late source's sound for those frames is left out; what follows still adds up.
    const std::vector<float> late{4, 4, 4, 4};
    const float* latePlanes[2] = {late.data(), late.data()};
    out.take(sum.add(1, 0, latePlanes, 4));
    EXPECT_EQ(out.samples, (std::vector<float>{1, 2, 1, 2, 5, 6, 5, 6}));
}
