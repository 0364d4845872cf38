#include "platform/capture/pulse/PulseCapture.h"

#include "platform/capture/CaptureError.h"
#include "platform/core/HostClock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

namespace zelvo::pulse {

namespace {

// A measured start this far from where the previous buffer ended starts a new run of time.
constexpr double resyncThreshold = 0.25;
// Fragments of about 10 ms keep the delivery steady without waking too often.
constexpr double fragmentSeconds = 0.01;

std::string pulseError(pa_context* context) {
    return context != nullptr ? pa_strerror(pa_context_errno(context)) : "sin servidor de sonido";
}

} // namespace

PulseCapture::PulseCapture(StreamOutputType type, std::string sourceName, int sampleRate, int channels,
                           SourceSink& sink)
    : type_(type), sourceName_(sourceName.empty() ? defaultMonitor : std::move(sourceName)),
      sampleRate_(sampleRate > 0 ? sampleRate : 48000), channels_(channels > 0 ? channels : 2), sink_(sink) {}

PulseCapture::~PulseCapture() { stop(); }

void PulseCapture::start() {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) {
        throw CaptureError::sound("no se pudo crear el bucle de sonido.");
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Zelvo Studio");
    pa_context_set_state_callback(context_, &PulseCapture::contextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop_) < 0) {
        const std::string detail = pulseError(context_);
        release();
        throw CaptureError::sound(detail);
    }

    pa_threaded_mainloop_lock(mainloop_);
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (state != PA_CONTEXT_READY) {
        const std::string detail = pulseError(context_);
        pa_threaded_mainloop_unlock(mainloop_);
        release();
        throw CaptureError::sound(detail);
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(sampleRate_), static_cast<uint8_t>(channels_)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    const char* name = type_ == StreamOutputType::microphone ? "Micrófono" : "Sonido del sistema";
    stream_ = pa_stream_new(context_, name, &spec, &map);
    if (stream_ == nullptr) {
        const std::string detail = pulseError(context_);
        pa_threaded_mainloop_unlock(mainloop_);
        release();
        throw CaptureError::sound(detail);
    }
    pa_stream_set_state_callback(stream_, &PulseCapture::streamState, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::streamRead, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(std::lround(fragmentSeconds * sampleRate_)) *
                          static_cast<uint32_t>(pa_frame_size(&spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attributes, flags) < 0) {
        const std::string detail = pulseError(context_);
        pa_threaded_mainloop_unlock(mainloop_);
        release();
        throw CaptureError::sound(detail);
    }
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(streamState)) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (streamState != PA_STREAM_READY) {
        const std::string detail = "la fuente \"" + sourceName_ + "\" no está disponible (" + pulseError(context_) + ")";
        pa_threaded_mainloop_unlock(mainloop_);
        release();
        throw CaptureError::sound(detail);
    }
    streaming_ = true;
    pa_threaded_mainloop_unlock(mainloop_);
}

void PulseCapture::stop() {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    streaming_ = false;
    pa_threaded_mainloop_unlock(mainloop_);
    release();
}

void PulseCapture::release() {
    if (mainloop_ == nullptr) {
        return;
    }
    // Stopping the loop first means no callback runs while the objects go away.
    pa_threaded_mainloop_stop(mainloop_);
    if (stream_ != nullptr) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

void PulseCapture::contextState(pa_context* context, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state) && capture->streaming_) {
        capture->reportFailure("se perdió la conexión con el servidor de sonido.");
    }
    pa_threaded_mainloop_signal(capture->mainloop_, 0);
}

void PulseCapture::streamState(pa_stream* stream, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Before READY the waiting start() reports a failure itself.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && capture->streaming_) {
        capture->reportFailure("la fuente de sonido dejó de funcionar.");
    }
    pa_threaded_mainloop_signal(capture->mainloop_, 0);
}

void PulseCapture::streamRead(pa_stream*, size_t bytes, void* self) { static_cast<PulseCapture*>(self)->read(bytes); }

void PulseCapture::reportFailure(const std::string& detail) {
    if (failed_) {
        return;
    }
    failed_ = true;
    streaming_ = false;
    sink_.fail(CaptureError::sound(detail));
}

void PulseCapture::read(size_t) {
    const double frameBytes = static_cast<double>(channels_) * sizeof(float);
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        const double now = HostClock::now();
        pa_usec_t latency = 0;
        int negative = 0;
        const bool known = pa_stream_get_latency(stream_, &latency, &negative) == 0;
        const double backlog = known && negative == 0 ? static_cast<double>(latency) / 1e6 : 0;
        const auto frames = static_cast<int64_t>(static_cast<double>(bytes) / frameBytes);
        if (data == nullptr) {
            // A hole in the recording: the next buffer starts a new run of time.
            nextTime_ = -1;
        } else if (streaming_ && frames > 0) {
            double start = now - backlog;
            const double duration = static_cast<double>(frames) / sampleRate_;
            if (nextTime_ >= 0 && std::abs(start - nextTime_) < resyncThreshold) {
                // Stay nearly continuous, following the measured time with a lag: the server's latency
                // figure swings by hundreds of milliseconds when a sink starts or stops being fed.
                // A buffer never starts before the middle of the previous one.
                const double step = std::clamp((start - nextTime_) * 0.5, -0.5 * duration, duration);
                start = nextTime_ + step;
            }
            nextTime_ = start + duration;
            auto audio = std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(
                std::span<const float>(static_cast<const float*>(data), static_cast<size_t>(frames * channels_)),
                channels_, sampleRate_));
            const SampleTiming timing{MediaTime(frames, sampleRate_), MediaTime::fromSeconds(start),
                                      MediaTime::invalid()};
            sink_.deliver(type_, SampleBuffer(AudioBufferRef(std::move(audio)), timing));
        }
        pa_stream_drop(stream_);
    }
}

} // namespace zelvo::pulse
