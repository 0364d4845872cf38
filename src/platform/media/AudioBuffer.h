#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zelvo {

enum class SampleFormat { float32, int16 };

// Interleaved PCM: frameCount frames of `channels` samples each. Not locked: filled by its maker,
// read only once handed on. Any thread.
class AudioBuffer {
public:
    // frameCount frames of silence.
    AudioBuffer(SampleFormat format, int channels, int sampleRate, int64_t frameCount);
    // A copy of interleaved samples.
    static AudioBuffer fromFloat(std::span<const float> samples, int channels, int sampleRate);
    static AudioBuffer fromInt16(std::span<const int16_t> samples, int channels, int sampleRate);

    SampleFormat format() const { return format_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    int64_t frameCount() const { return frameCount_; }
    int bytesPerSample() const { return format_ == SampleFormat::float32 ? 4 : 2; }
    int bytesPerFrame() const { return bytesPerSample() * channels_; }
    size_t byteCount() const { return bytes_.size(); }
    // frameCount / sampleRate; 0 when the rate is not positive.
    double durationSeconds() const;

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    // Empty spans when the buffer holds the other format.
    std::span<float> floats();
    std::span<const float> floats() const;
    std::span<int16_t> int16s();
    std::span<const int16_t> int16s() const;

private:
    SampleFormat format_;
    int channels_;
    int sampleRate_;
    int64_t frameCount_;
    std::vector<uint8_t> bytes_;
};

using AudioBufferRef = std::shared_ptr<const AudioBuffer>;

} // namespace zelvo
