#include "platform/media/AudioBuffer.h"

#include <algorithm>
#include <cstring>

namespace zelvo {

AudioBuffer::AudioBuffer(SampleFormat format, int channels, int sampleRate, int64_t frameCount)
    : format_(format), channels_(std::max(channels, 0)), sampleRate_(sampleRate),
      frameCount_(std::max<int64_t>(frameCount, 0)),
      bytes_(static_cast<size_t>(frameCount_) * static_cast<size_t>(bytesPerFrame()), 0) {}

AudioBuffer AudioBuffer::fromFloat(std::span<const float> samples, int channels, int sampleRate) {
    const int64_t frames = channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
    AudioBuffer buffer(SampleFormat::float32, channels, sampleRate, frames);
    std::memcpy(buffer.data(), samples.data(), buffer.byteCount());
    return buffer;
}

AudioBuffer AudioBuffer::fromInt16(std::span<const int16_t> samples, int channels, int sampleRate) {
    const int64_t frames = channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
    AudioBuffer buffer(SampleFormat::int16, channels, sampleRate, frames);
    std::memcpy(buffer.data(), samples.data(), buffer.byteCount());
    return buffer;
}

double AudioBuffer::durationSeconds() const {
    return sampleRate_ > 0 ? static_cast<double>(frameCount_) / sampleRate_ : 0.0;
}

std::span<float> AudioBuffer::floats() {
    if (format_ != SampleFormat::float32) {
        return {};
    }
    return {reinterpret_cast<float*>(bytes_.data()), bytes_.size() / sizeof(float)};
}

std::span<const float> AudioBuffer::floats() const {
    if (format_ != SampleFormat::float32) {
        return {};
    }
    return {reinterpret_cast<const float*>(bytes_.data()), bytes_.size() / sizeof(float)};
}

std::span<int16_t> AudioBuffer::int16s() {
    if (format_ != SampleFormat::int16) {
        return {};
    }
    return {reinterpret_cast<int16_t*>(bytes_.data()), bytes_.size() / sizeof(int16_t)};
}

std::span<const int16_t> AudioBuffer::int16s() const {
    if (format_ != SampleFormat::int16) {
        return {};
    }
    return {reinterpret_cast<const int16_t*>(bytes_.data()), bytes_.size() / sizeof(int16_t)};
}

} // namespace zelvo
