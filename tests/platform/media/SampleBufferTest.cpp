#include "platform/media/SampleBuffer.h"

#include <gtest/gtest.h>

using namespace zelvo;

TEST(SampleBuffer, TimingCopiesShareTheMedia) {
    auto pixels = PixelBuffer::allocate(16, 16, PixelFormat::bgra);
    FrameInfo info;
    info.status = FrameStatus::complete;
    info.scaleFactor = 2.0;
    SampleBuffer frame(pixels, {MediaTime(1, 30), MediaTime(100, 30), MediaTime::invalid()}, info);

    SampleBuffer moved = frame.withTiming({MediaTime(1, 30), MediaTime(10, 30), MediaTime::invalid()});
    EXPECT_EQ(moved.pixelBuffer().get(), pixels.get());
    EXPECT_EQ(moved.presentationTime(), MediaTime(10, 30));
    EXPECT_EQ(frame.presentationTime(), MediaTime(100, 30));
    EXPECT_EQ(moved.frameStatus(), FrameStatus::complete);
    EXPECT_EQ(moved.attachments()->scaleFactor, 2.0);
    EXPECT_EQ(moved.mediaType(), MediaType::video);
    EXPECT_EQ(moved.numSamples(), 1);

    auto audio = std::make_shared<const AudioBuffer>(SampleFormat::float32, 2, 48000, 480);
    SampleBuffer sound(audio, {MediaTime::invalid(), MediaTime(5, 1), MediaTime::invalid()});
    EXPECT_EQ(sound.withTiming({}).audioBuffer().get(), audio.get());
    EXPECT_EQ(sound.numSamples(), 480);
    EXPECT_FALSE(sound.frameStatus().has_value());
    EXPECT_FALSE(SampleBuffer().isValid());
}

TEST(AudioBuffer, ReportsLayoutOfInterleavedSamples) {
    const std::vector<int16_t> samples{1, -1, 2, -2, 3, -3};
    AudioBuffer buffer = AudioBuffer::fromInt16(samples, 2, 44100);
    EXPECT_EQ(buffer.frameCount(), 3);
    EXPECT_EQ(buffer.bytesPerFrame(), 4);
    EXPECT_EQ(buffer.int16s()[5], -3);
    EXPECT_TRUE(buffer.floats().empty());
    EXPECT_DOUBLE_EQ(AudioBuffer(SampleFormat::float32, 1, 48000, 24000).durationSeconds(), 0.5);
}

TEST(SampleBuffer, RetimingMovesTimesAndKeepsTheMedia) {
    auto pixels = PixelBuffer::allocate(16, 16, PixelFormat::nv12);
    const SampleBuffer frame(pixels, {MediaTime(1, 60), MediaTime(600, 60), MediaTime(599, 60)});

    const auto moved = frame.retimedBy(MediaTime(5, 1));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->presentationTime(), MediaTime(300, 60));
    EXPECT_EQ(moved->decodeTime(), MediaTime(299, 60));
    EXPECT_EQ(moved->duration(), MediaTime(1, 60));
    EXPECT_EQ(moved->pixelBuffer().get(), pixels.get());
    EXPECT_EQ(frame.retimedBy(MediaTime::zero())->timing(), frame.timing());
    EXPECT_FALSE(frame.retimedBy(MediaTime::invalid()));
    EXPECT_FALSE(SampleBuffer().retimedBy(MediaTime(1, 1)));

    const auto placed = frame.retimedTo(MediaTime(7, 1));
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->presentationTime(), MediaTime(7, 1));
    EXPECT_FALSE(placed->duration().isValid());
    EXPECT_FALSE(placed->decodeTime().isValid());
    EXPECT_EQ(placed->pixelBuffer().get(), pixels.get());
}
