#include "recording/ClickSuppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zelvo {
namespace {

constexpr int kRate = 48000;

// Interleaved float32 sound of `frames` frames starting at host time t0, every sample 1.0.
SampleBuffer ones(double t0, int frames, int channels = 2) {
    std::vector<float> samples(static_cast<size_t>(frames) * channels, 1.0f);
    return SampleBuffer(std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(samples, channels, kRate)),
                        SampleTiming{MediaTime(frames, kRate), MediaTime::fromSeconds(t0), MediaTime::invalid()});
}

// The gain the curve gives at time t for the clicks, computed from its definition.
double expectedGain(double t, const std::vector<double>& clicks) {
    double g = 1.0;
    for (const double c : clicks) {
        const double a = c - 0.012;
        const double b = c + 0.085;
        if (t < a - 0.006 || t > b + 0.006) {
            continue;
        }
        double gain = 0.08;
        if (t < a) {
            gain = 0.08 + 0.92 * std::min((a - t) / 0.006, 1.0);
        } else if (t > b) {
            gain = 0.08 + 0.92 * std::min((t - b) / 0.006, 1.0);
        }
        g = std::min(g, gain);
    }
    return g >= 0.999 ? 1.0 : g;
}

TEST(ClickSuppressorTest, EnvelopeAtTheNamedPoints) {
    const std::vector<double> click{10.0};
    EXPECT_DOUBLE_EQ(ClickSuppressor::envelope(10.0, click), 0.08);
    EXPECT_NEAR(ClickSuppressor::envelope(10.0 - 0.012 - 0.003, click), 0.54, 1e-12);
    EXPECT_DOUBLE_EQ(ClickSuppressor::envelope(10.0 - 0.012 - 0.0061, click), 1.0);
    EXPECT_NEAR(ClickSuppressor::envelope(10.0 + 0.085 + 0.003, click), 0.54, 1e-12);
    EXPECT_DOUBLE_EQ(ClickSuppressor::envelope(10.0 + 0.085, click), 0.08);
    // Two clicks 50 ms apart: the spans overlap and the smaller gain wins, never lower than the floor.
    const std::vector<double> two{10.0, 10.05};
    for (double t = 10.0; t <= 10.05; t += 0.001) {
        EXPECT_DOUBLE_EQ(ClickSuppressor::envelope(t, two), 0.08) << t;
    }
}

// Every sample of generated buffers against the curve: one click, overlapping clicks, clicks at the
// buffer's edges and beyond its candidate margins, stereo and mono.
TEST(ClickSuppressorTest, GainCurveSampleBySample) {
    struct Case {
        const char* name;
        double t0;
        int frames;
        int channels;
        std::vector<double> clicks;
    };
    const std::vector<Case> cases = {
        {"one click inside", 10.0, 9600, 2, {10.05}},
        {"overlapping clicks", 10.0, 9600, 2, {10.05, 10.10}},
        {"click just before the buffer", 10.0, 4800, 1, {9.96}},
        {"click just after the buffer", 10.0, 480, 2, {10.03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickSuppressor suppressor;
        for (const double click : c.clicks) {
            suppressor.note(click);
        }
        const SampleBuffer input = ones(c.t0, c.frames, c.channels);
        const SampleBuffer output = suppressor.process(input);
        ASSERT_NE(output.audioBuffer(), input.audioBuffer()) << "no new buffer";
        EXPECT_EQ(output.timing(), input.timing());
        EXPECT_EQ(output.numSamples(), input.numSamples());
        EXPECT_EQ(output.audioBuffer()->channels(), c.channels);
        EXPECT_EQ(output.audioBuffer()->format(), SampleFormat::float32);
        const auto samples = output.audioBuffer()->floats();
        for (int i = 0; i < c.frames; ++i) {
            const double t = c.t0 + static_cast<double>(i) / kRate;
            const auto want = static_cast<float>(expectedGain(t, c.clicks));
            for (int ch = 0; ch < c.channels; ++ch) {
                ASSERT_EQ(samples[static_cast<size_t>(i * c.channels + ch)], want) << "frame " << i << " channel " << ch;
            }
        }
        EXPECT_EQ(input.audioBuffer()->floats()[0], 1.0f) << "the input was changed";
    }
}

TEST(ClickSuppressorTest, BuffersLeftAloneAreReturnedAsTheyCame) {
    ClickSuppressor suppressor;
    suppressor.note(10.0);

    const SampleBuffer far = ones(11.0, 480);
    EXPECT_EQ(suppressor.process(far).audioBuffer(), far.audioBuffer()) << "no click near";

    const std::vector<int16_t> ints(960, 1000);
    const SampleBuffer int16(std::make_shared<AudioBuffer>(AudioBuffer::fromInt16(ints, 2, kRate)),
                             SampleTiming{MediaTime(480, kRate), MediaTime::fromSeconds(10.0), MediaTime::invalid()});
    EXPECT_EQ(suppressor.process(int16).audioBuffer(), int16.audioBuffer()) << "int16 sound";

    const SampleBuffer near = ones(10.0, 480);
    suppressor.enabled = false;
    EXPECT_EQ(suppressor.process(near).audioBuffer(), near.audioBuffer()) << "disabled";
    suppressor.enabled = true;
    EXPECT_NE(suppressor.process(near).audioBuffer(), near.audioBuffer());
}

TEST(ClickSuppressorTest, HistoryKeepsFiveSecondsBeforeTheNewestClick) {
    ClickSuppressor suppressor;
    suppressor.note(1.0);
    suppressor.note(4.0);
    suppressor.note(6.0);
    EXPECT_EQ(suppressor.clicks(), (std::vector<double>{1.0, 4.0, 6.0}));
    suppressor.note(6.01);
    EXPECT_EQ(suppressor.clicks(), (std::vector<double>{4.0, 6.0, 6.01}));
    // A click forgotten that way no longer ducks its sound.
    const SampleBuffer old = ones(1.0, 480);
    EXPECT_EQ(suppressor.process(old).audioBuffer(), old.audioBuffer());
}

} // namespace
} // namespace zelvo
