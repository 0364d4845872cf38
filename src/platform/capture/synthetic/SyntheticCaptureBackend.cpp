#include "platform/capture/synthetic/SyntheticCaptureBackend.h"

#include "platform/core/DispatchTimer.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"

#include <cmath>
#include <numbers>

namespace zelvo {

namespace {

constexpr uint32_t barColors[8] = {0xFFFFFFFFu, 0xFF00FFFFu, 0xFFFFFF00u, 0xFF00FF00u,
                                   0xFFFF00FFu, 0xFF0000FFu, 0xFFFF0000u, 0xFF000000u};

double intervalFor(double framesPerSecond, const StreamConfiguration& configuration) {
    if (framesPerSecond > 0) {
        return 1.0 / framesPerSecond;
    }
    const double seconds =
        configuration.minimumFrameInterval.isValid() ? configuration.minimumFrameInterval.seconds() : 0;
    return seconds > 0 ? seconds : 1.0 / 60.0;
}

// Generated pictures on a timer. Everything but the constructor runs on its queue.
class SyntheticScreenSource final : public CaptureSource {
public:
    SyntheticScreenSource(const SyntheticCaptureBackend::Options& options, const ContentFilter& filter,
                          const StreamConfiguration& configuration, SourceSink& sink)
        : options_(options), filter_(filter), configuration_(configuration), sink_(sink) {}

    ~SyntheticScreenSource() override { stop(); }

    void start() override {
        if (options_.startError) {
            throw *options_.startError;
        }
        queue_.sync([this] {
            startedAt_ = HostClock::now();
            restartTimer();
        });
    }

    void stop() override {
        queue_.sync([this] {
            if (timer_) {
                timer_->cancel();
                timer_.reset();
            }
        });
    }

    void update(const StreamConfiguration& configuration) override {
        queue_.sync([this, configuration] {
            configuration_ = configuration;
            if (timer_) {
                restartTimer();
            }
        });
    }

private:
    void restartTimer() {
        if (timer_) {
            timer_->cancel();
        }
        timer_ = DispatchTimer::start(queue_, intervalFor(options_.framesPerSecond, configuration_),
                                      [this] { tick(); });
    }

    std::pair<int, int> size() const {
        if (configuration_.width > 0 && configuration_.height > 0) {
            return {configuration_.width, configuration_.height};
        }
        if (filter_.kind() == ContentFilter::Kind::display) {
            return {filter_.display().pixelWidth, filter_.display().pixelHeight};
        }
        const CaptureWindow& window = filter_.window();
        return {std::max(1, static_cast<int>(window.frame.size.width * window.scale)),
                std::max(1, static_cast<int>(window.frame.size.height * window.scale))};
    }

    PixelBufferRef paint() {
        const auto [width, height] = size();
        PixelBufferRef pixels = PixelBuffer::allocate(width, height, PixelFormat::bgra);
        if (!pixels) {
            return nullptr;
        }
        for (int y = 0; y < height; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(pixels->data() + static_cast<ptrdiff_t>(y) * pixels->stride());
            for (int x = 0; x < width; ++x) {
                row[x] = options_.pattern == SyntheticCaptureBackend::Pattern::solid
                             ? options_.color
                             : SyntheticCaptureBackend::barsPixel(x, width, pictures_);
            }
        }
        ++pictures_;
        return pixels;
    }

    void tick() {
        if (options_.failure && HostClock::now() - startedAt_ >= options_.failAfterSeconds) {
            timer_->cancel();
            sink_.fail(*options_.failure);
            return;
        }
        const auto& statuses = options_.statuses;
        const FrameStatus status =
            statuses.empty() ? FrameStatus::complete : statuses[frames_ % statuses.size()];
        ++frames_;
        const auto [width, height] = size();
        if (status == FrameStatus::complete || !last_ || last_->width() != width ||
            last_->height() != height) {
            last_ = paint();
        }
        if (!last_) {
            return;
        }
        FrameInfo info;
        info.status = status;
        info.contentRect = QRectF(0, 0, last_->width(), last_->height());
        info.scaleFactor = filter_.pointPixelScale();
        const SampleTiming timing{configuration_.minimumFrameInterval, HostClock::nowTime(),
                                  MediaTime::invalid()};
        sink_.deliver(StreamOutputType::screen, SampleBuffer(last_, timing, info));
    }

    const SyntheticCaptureBackend::Options options_;
    const ContentFilter filter_;
    StreamConfiguration configuration_;
    SourceSink& sink_;
    PixelBufferRef last_;
    uint64_t frames_ = 0;
    int64_t pictures_ = 0;
    double startedAt_ = 0;
    SerialQueue queue_{"zelvo.capture.synthetic"};
    std::unique_ptr<DispatchTimer> timer_;
};

// A sine tone in 10 ms buffers whose times follow each other exactly from the start on.
class SyntheticToneSource final : public CaptureSource {
public:
    SyntheticToneSource(StreamOutputType type, double frequency, double amplitude,
                        const StreamConfiguration& configuration, SourceSink& sink)
        : type_(type), frequency_(frequency), amplitude_(amplitude),
          rate_(configuration.sampleRate > 0 ? configuration.sampleRate : 48000),
          channels_(configuration.channelCount > 0 ? configuration.channelCount : 2), sink_(sink) {}

    ~SyntheticToneSource() override { stop(); }

    void start() override {
        queue_.sync([this] {
            startedAt_ = HostClock::now();
            timer_ = DispatchTimer::start(queue_, 0.01, [this] { tick(); });
        });
    }

    void stop() override {
        queue_.sync([this] {
            if (timer_) {
                timer_->cancel();
                timer_.reset();
            }
        });
    }

private:
    void tick() {
        const auto due = static_cast<int64_t>((HostClock::now() - startedAt_) * rate_);
        const int64_t count = due - produced_;
        if (count <= 0) {
            return;
        }
        auto audio = std::make_shared<AudioBuffer>(SampleFormat::float32, channels_, rate_, count);
        const std::span<float> samples = audio->floats();
        for (int64_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(produced_ + i) / rate_;
            const auto value =
                static_cast<float>(amplitude_ * std::sin(2 * std::numbers::pi * frequency_ * t));
            for (int c = 0; c < channels_; ++c) {
                samples[static_cast<size_t>(i * channels_ + c)] = value;
            }
        }
        const SampleTiming timing{MediaTime(count, rate_),
                                  MediaTime::fromSeconds(startedAt_ + static_cast<double>(produced_) / rate_),
                                  MediaTime::invalid()};
        produced_ = due;
        sink_.deliver(type_, SampleBuffer(AudioBufferRef(std::move(audio)), timing));
    }

    const StreamOutputType type_;
    const double frequency_;
    const double amplitude_;
    const int rate_;
    const int channels_;
    SourceSink& sink_;
    double startedAt_ = 0;
    int64_t produced_ = 0;
    SerialQueue queue_{"zelvo.capture.synthetic"};
    std::unique_ptr<DispatchTimer> timer_;
};

} // namespace

SyntheticCaptureBackend::SyntheticCaptureBackend() : SyntheticCaptureBackend(Options{}) {}

SyntheticCaptureBackend::SyntheticCaptureBackend(Options options) : options_(std::move(options)) {}

CaptureDisplay SyntheticCaptureBackend::display(int width, int height, uint32_t displayID) {
    CaptureDisplay d;
    d.displayID = displayID;
    d.frame = Rect(0, 0, width, height);
    d.width = width;
    d.height = height;
    d.pixelWidth = width;
    d.pixelHeight = height;
    d.scale = 1;
    return d;
}

ShareableContent SyntheticCaptureBackend::shareableContent(double) {
    if (options_.contentError) {
        throw *options_.contentError;
    }
    return options_.content;
}

std::unique_ptr<CaptureSource>
SyntheticCaptureBackend::makeScreenSource(const ContentFilter& filter,
                                          const StreamConfiguration& configuration, SourceSink& sink) {
    return std::make_unique<SyntheticScreenSource>(options_, filter, configuration, sink);
}

std::unique_ptr<CaptureSource>
SyntheticCaptureBackend::makeSoundSource(StreamOutputType type, const StreamConfiguration& configuration,
                                         SourceSink& sink) {
    const double frequency =
        type == StreamOutputType::microphone ? options_.microphoneFrequency : options_.audioFrequency;
    return std::make_unique<SyntheticToneSource>(type, frequency, options_.amplitude, configuration, sink);
}

uint32_t SyntheticCaptureBackend::barsPixel(int x, int width, int64_t pictureIndex) {
    const int barWidth = std::max(1, width / 8);
    const int64_t bar = (x / barWidth + pictureIndex) % 8;
    return barColors[bar];
}

} // namespace zelvo
