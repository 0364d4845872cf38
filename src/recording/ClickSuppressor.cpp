#include "recording/ClickSuppressor.h"

#include <algorithm>
#include <memory>

namespace zelvo {

void ClickSuppressor::note(double t) {
    std::scoped_lock lock(lock_);
    clicks_.push_back(t);
    std::erase_if(clicks_, [t](double x) { return t - x > history; });
}

std::vector<double> ClickSuppressor::clicks() const {
    std::scoped_lock lock(lock_);
    return clicks_;
}

double ClickSuppressor::envelope(double t, std::span<const double> clicks) {
    double g = 1.0;
    for (const double c : clicks) {
        const double a = c - lead;
        const double b = c + tail;
        if (t < a - ramp || t > b + ramp) {
            continue;
        }
        double gain = floorGain;
        if (t < a) {
            gain = floorGain + rise * std::min((a - t) / ramp, 1.0);
        } else if (t > b) {
            gain = floorGain + rise * std::min((t - b) / ramp, 1.0);
        }
        g = std::min(g, gain);
    }
    return g;
}

SampleBuffer ClickSuppressor::process(const SampleBuffer& buffer) const {
    if (!enabled.load()) {
        return buffer;
    }
    const AudioBufferRef& audio = buffer.audioBuffer();
    if (!audio || audio->format() != SampleFormat::float32 || audio->sampleRate() <= 0 || audio->channels() <= 0) {
        return buffer;
    }
    const int64_t n = audio->frameCount();
    const double sr = audio->sampleRate();
    const double t0 = buffer.presentationTime().seconds();
    const double tEnd = t0 + static_cast<double>(n) / sr;

    std::vector<double> candidates;
    {
        std::scoped_lock lock(lock_);
        for (const double c : clicks_) {
            if (t0 - marginBefore < c && c < tEnd + marginAfter) {
                candidates.push_back(c);
            }
        }
    }
    if (candidates.empty() || n <= 0 || !buffer.presentationTime().isValid()) {
        return buffer;
    }

    auto copy = std::make_shared<AudioBuffer>(*audio);
    const std::span<float> samples = copy->floats();
    const int stride = copy->channels();
    const int64_t frames = std::min<int64_t>(n, static_cast<int64_t>(samples.size()) / stride);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = t0 + static_cast<double>(i) / sr;
        const double gain = envelope(t, candidates);
        if (gain < skipThreshold) {
            for (int k = 0; k < stride; ++k) {
                samples[static_cast<size_t>(i * stride + k)] *= static_cast<float>(gain);
            }
        }
    }
    return SampleBuffer(AudioBufferRef(std::move(copy)), buffer.timing());
}

} // namespace zelvo
