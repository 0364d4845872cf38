#include "platform/capture/pulse/PulseCapture.h"

#include "platform/capture/CaptureError.h"
#include "platform/core/HostClock.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>

namespace zelvo::pulse {

namespace {

// Fragments of about 10 ms keep the delivery steady without waking too often.
constexpr double fragmentSeconds = 0.01;
// How long the timeline waits for the other programs' sound before it is mixed and delivered: the
// server hands each stream its fragments on its own schedule.
constexpr double mixDelaySeconds = 0.2;
// Another program's stream whose sample count strays this far from where its arrival puts it (it
// stopped being fed, or its stream was moved) is placed anew.
constexpr double replaceSeconds = 0.25;

std::string pulseError(pa_context* context) {
    return context != nullptr ? pa_strerror(pa_context_errno(context)) : "sin servidor de sonido";
}

} // namespace

PulseCapture::PulseCapture(StreamOutputType type, std::string sourceName, int sampleRate, int channels,
                           bool excludesOwnProcess, SourceSink& sink)
    : type_(type), sourceName_(sourceName.empty() ? defaultMonitor : std::move(sourceName)),
      sampleRate_(sampleRate > 0 ? sampleRate : 48000), channels_(channels > 0 ? channels : 2),
      excludesOwnProcess_(excludesOwnProcess && type == StreamOutputType::audio), sink_(sink) {}

PulseCapture::~PulseCapture() {
    stop();
}

pa_stream* PulseCapture::openRecord(const char* name, const std::string& source, uint32_t sinkInput) {
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(sampleRate_),
                              static_cast<uint8_t>(channels_)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(context_, name, &sampleFormat, &map);
    if (stream == nullptr) {
        return nullptr;
    }
    if (sinkInput != PA_INVALID_INDEX) {
        pa_stream_set_monitor_stream(stream, sinkInput);
    }
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(std::lround(fragmentSeconds * sampleRate_)) *
                          static_cast<uint32_t>(pa_frame_size(&sampleFormat));
    // The latency is only a measurement that the sample count is steered by: a reading may go back in time
    // rather than be held at an earlier, too-high one.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC |
                                                      PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, source.c_str(), &attributes, flags) < 0) {
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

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
    const auto fail = [this](const std::string& detail) {
        pa_threaded_mainloop_unlock(mainloop_);
        release();
        throw CaptureError::sound(detail);
    };
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (state != PA_CONTEXT_READY) {
        fail(pulseError(context_));
    }

    std::string source = sourceName_;
    if (excludesOwnProcess_) {
        findDefaultSink();
        if (sinkIndex_ == PA_INVALID_INDEX) {
            fail("no hay salida de sonido predeterminada.");
        }
        source = monitorName_;
        pa_context_set_subscribe_callback(
            context_,
            [](pa_context* c, pa_subscription_event_type_t event, uint32_t index, void* self) {
                sinkInputEvent(c, static_cast<int>(event), index, self);
            },
            this);
        pa_operation_unref(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
        // The programs already playing are recorded from the timeline's first frame on: their streams
        // start before it.
        listed_ = false;
        pa_operation_unref(pa_context_get_sink_input_info_list(context_, &PulseCapture::sinkInputInfo, this));
        const auto waiting = [this] {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
                return false;
            }
            return !listed_ || std::any_of(others_.begin(), others_.end(), [](const auto& entry) {
                       return entry.second->stream != nullptr &&
                              pa_stream_get_state(entry.second->stream) == PA_STREAM_CREATING;
                   });
        };
        while (waiting()) {
            pa_threaded_mainloop_wait(mainloop_);
        }
    }
    const char* name = type_ == StreamOutputType::microphone ? "Micrófono" : "Sonido del sistema";
    stream_ = openRecord(name, source, PA_INVALID_INDEX);
    if (stream_ == nullptr) {
        fail(pulseError(context_));
    }
    pa_stream_set_state_callback(stream_, &PulseCapture::streamState, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::streamRead, this);
    pa_stream_set_latency_update_callback(
        stream_, [](pa_stream*, void* self) { ++static_cast<PulseCapture*>(self)->reports_; }, this);
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(stream_)) != PA_STREAM_READY &&
           PA_STREAM_IS_GOOD(streamState)) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (streamState != PA_STREAM_READY) {
        fail("la fuente \"" + source + "\" no está disponible (" + pulseError(context_) + ")");
    }
    streaming_ = true;

    // The recording's first picture should find the sound running: wait for the first sound of every
    // stream, a second at most.
    struct Limit {
        pa_threaded_mainloop* loop;
        bool late = false;
    } limitReached{mainloop_};
    // The wait below wakes only when signalled: the limit signals too, or it would hold until the first sound.
    pa_time_event* limit = pa_context_rttime_new(
        context_, pa_rtclock_now() + PA_USEC_PER_SEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
            auto* reached = static_cast<Limit*>(data);
            reached->late = true;
            pa_threaded_mainloop_signal(reached->loop, 0);
        },
        &limitReached);
    const auto silent = [this] {
        return run_.frames < 0 || std::any_of(others_.begin(), others_.end(), [](const auto& entry) {
                   return entry.second->writeIndex < 0 && entry.second->samples.empty();
               });
    };
    while (!limitReached.late && !failed_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && silent()) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (limit != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(limit);
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

void PulseCapture::findDefaultSink() {
    struct Answer {
        PulseCapture* self;
        bool done = false;
    } answer{this};
    pa_operation* operation = pa_context_get_sink_info_by_name(
        context_, "@DEFAULT_SINK@",
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (eol == 0 && info != nullptr) {
                a->self->sinkIndex_ = info->index;
                a->self->monitorName_ = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
            } else {
                a->done = true;
            }
            pa_threaded_mainloop_signal(a->self->mainloop_, 0);
        },
        &answer);
    while (operation != nullptr && !answer.done &&
           pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

void PulseCapture::stop() {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (streaming_) {
        // The recording ends with its picture: what the streams hold is placed (with what is known, if
        // the server's report is still awaited) and, since nothing more will come for the last blocks of
        // the timeline, mixed and delivered now.
        timingAnswered_ = true;
        read();
        for (auto& [index, other] : others_) {
            if (other->stream != nullptr) {
                readOther(*other);
            }
        }
        emitBlocks(std::numeric_limits<int64_t>::max());
    }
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
    const auto close = [](pa_stream* stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    };
    for (auto& [index, other] : others_) {
        if (other->stream != nullptr) {
            close(other->stream);
        }
    }
    others_.clear();
    if (stream_ != nullptr) {
        close(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

void PulseCapture::contextState(pa_context* context, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && capture->streaming_) {
        capture->reportFailure("se perdió la conexión con el servidor de sonido.");
    }
    pa_threaded_mainloop_signal(capture->mainloop_, 0);
}

void PulseCapture::streamState(pa_stream* stream, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // Before READY the waiting start() reports a failure itself.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && capture->streaming_) {
        // A server that went away fails its streams first: say what really happened.
        const bool serverLost = !PA_CONTEXT_IS_GOOD(pa_context_get_state(capture->context_));
        capture->reportFailure(serverLost ? "se perdió la conexión con el servidor de sonido."
                                          : "la fuente de sonido dejó de funcionar.");
    }
    pa_threaded_mainloop_signal(capture->mainloop_, 0);
}

void PulseCapture::reportFailure(const std::string& detail) {
    if (failed_) {
        return;
    }
    failed_ = true;
    streaming_ = false;
    sink_.fail(CaptureError::sound(detail));
}

void PulseCapture::streamRead(pa_stream*, size_t, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    capture->read();
    pa_threaded_mainloop_signal(capture->mainloop_, 0);
}

void PulseCapture::otherRead(pa_stream*, size_t, void* other) {
    auto* o = static_cast<Other*>(other);
    o->owner->readOther(*o);
    pa_threaded_mainloop_signal(o->owner->mainloop_, 0);
}

double PulseCapture::measuredStart(pa_stream* stream) const {
    const double now = HostClock::now();
    std::optional<double> reported;
    pa_usec_t latency = 0;
    int negative = 0;
    if (timingAfterSound_ && pa_stream_get_latency(stream, &latency, &negative) == 0) {
        reported = (negative != 0 ? -1.0 : 1.0) * static_cast<double>(latency) / 1e6;
    }
    const size_t held = pa_stream_readable_size(stream);
    const double queued =
        held == static_cast<size_t>(-1)
            ? 0
            : static_cast<double>(pa_bytes_to_usec(held, pa_stream_get_sample_spec(stream))) / 1e6;
    return now - soundLatency(reported, timingAfterSound_, queued);
}

int64_t PulseCapture::heldFrames(pa_stream* stream) const {
    const size_t held = pa_stream_readable_size(stream);
    if (held == static_cast<size_t>(-1)) {
        return 0;
    }
    return static_cast<int64_t>(held / (static_cast<size_t>(channels_) * sizeof(float)));
}

void PulseCapture::askTimingAfterSound() {
    if (timingAsked_) {
        return;
    }
    timingAsked_ = true;
    pa_operation* operation = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int success, void* self) {
            auto* capture = static_cast<PulseCapture*>(self);
            capture->timingAnswered_ = true;
            capture->timingAfterSound_ = success != 0;
            capture->read();
            pa_threaded_mainloop_signal(capture->mainloop_, 0);
        },
        this);
    if (operation != nullptr) {
        pa_operation_unref(operation);
    } else {
        // No report will come: what this side holds is all that is known.
        timingAnswered_ = true;
    }
}

void PulseCapture::askFreshReport() {
    if (freshReportAsked_) {
        return;
    }
    freshReportAsked_ = true;
    pa_operation* operation = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int, void* self) {
            auto* capture = static_cast<PulseCapture*>(self);
            capture->freshReportAsked_ = false;
            ++capture->reports_;
        },
        this);
    if (operation != nullptr) {
        pa_operation_unref(operation);
    } else {
        freshReportAsked_ = false;
    }
}

void PulseCapture::read() {
    const double frameBytes = static_cast<double>(channels_) * sizeof(float);
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        const auto frames = static_cast<int64_t>(static_cast<double>(bytes) / frameBytes);
        askTimingAfterSound();
        if (data == nullptr) {
            // A hole in the recording: the next buffer starts a new run of time.
            run_ = SoundRun{};
        } else if (streaming_ && frames > 0) {
            // A run is anchored on its first block, and before the server's report only the sound this
            // side holds is known to lie between: on a loaded machine the server may have held hundreds
            // of milliseconds more, and the whole run would lag by that. The block waits in the stream
            // for the report (a round trip) and is then measured with the server's figure.
            if (run_.frames < 0 && !timingAnswered_) {
                return;
            }
            const SoundPlacement placed =
                placeSoundBlock(run_, measuredStart(stream_), frames, sampleRate_, reports_);
            run_ = placed.run;
            if (run_.away > 0) {
                askFreshReport();
            }
            if (excludesOwnProcess_) {
                int64_t index = 0;
                if (newest_) {
                    index = newest_->index + newest_->frames;
                    if (placed.restarted) {
                        const double expected = newest_->time + static_cast<double>(newest_->frames) / sampleRate_;
                        index += std::max<int64_t>(0, std::llround((placed.time - expected) * sampleRate_));
                    }
                }
                if (!newest_) {
                    // What the other programs played until now ends where this first block ends.
                    for (auto& [key, other] : others_) {
                        const int64_t held = static_cast<int64_t>(other->samples.size()) / channels_;
                        const int64_t early = std::max<int64_t>(0, held - frames);
                        other->samples.erase(other->samples.begin(), other->samples.begin() + early * channels_);
                        other->writeIndex = frames;
                    }
                }
                newest_ = TimelineBlock{index, frames, placed.time};
                queueTimelineBlock(pending_, *newest_, std::lround(fragmentSeconds * sampleRate_));
                emitBlocks(index + frames - std::llround(mixDelaySeconds * sampleRate_));
            } else {
                const auto* samples = static_cast<const float*>(data);
                deliver(std::vector<float>(samples, samples + frames * channels_), frames, placed.time);
            }
        }
        pa_stream_drop(stream_);
    }
}

void PulseCapture::readOther(Other& other) {
    const double frameBytes = static_cast<double>(channels_) * sizeof(float);
    while (pa_stream_readable_size(other.stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(other.stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        const auto frames = static_cast<int64_t>(static_cast<double>(bytes) / frameBytes);
        // A hole in the stream counts as silence of its length, so what follows keeps its place.
        std::vector<float> silence;
        const auto* samples = static_cast<const float*>(data);
        if (samples == nullptr && frames > 0) {
           
            silence.assign(static_cast<size_t>(frames * channels_), 0.0f);
            samples = silence.data();
        }
        if (frames > 0 && !newest_) {
            // Before the timeline's first block: held until it comes (read places it).
            other.samples.insert(other.samples.end(), samples, samples + frames * channels_);
        } else if (frames > 0) {
            // The sink renders this stream and the timeline together: a block placed anew ends where the
            // timeline stands, counting what each of the two streams still holds unread (a stream that
            // brings several blocks at once holds the later ones behind this one), and after that it
            // follows its own count.
            const int64_t arrivalEnd =
                newest_->index + newest_->frames + heldFrames(stream_) - (heldFrames(other.stream) - frames);
            const int64_t index = placeFollowingBlock(other.writeIndex, arrivalEnd, frames,
                                                      std::llround(replaceSeconds * sampleRate_));
            if (other.writeIndex >= 0 && index != other.writeIndex) {
                const int64_t held = static_cast<int64_t>(other.samples.size()) / channels_;
                if (index > other.writeIndex) {
                    other.samples.insert(other.samples.end(),
                                         static_cast<size_t>((index - other.writeIndex) * channels_), 0.0f);
                } else {
                    const int64_t cut = std::min(held, other.writeIndex - index);
                    other.samples.erase(other.samples.end() - cut * channels_, other.samples.end());
                }
            }
            other.samples.insert(other.samples.end(), samples, samples + frames * channels_);
            other.writeIndex = index + frames;
        }
        pa_stream_drop(other.stream);
    }
}

void PulseCapture::emitBlocks(int64_t ready) {
    while (!pending_.empty() && pending_.front().index + pending_.front().frames <= ready) {
        const TimelineBlock block = pending_.front();
        pending_.pop_front();
        std::vector<float> mix(static_cast<size_t>(block.frames * channels_), 0.0f);
        const int64_t end = block.index + block.frames;
        for (auto& [index, other] : others_) {
            auto& samples = other->samples;
            int64_t front = other->writeIndex - static_cast<int64_t>(samples.size()) / channels_;
            // Sound for times already delivered came late: it goes on from here rather than being lost.
            if (front < block.index && !samples.empty()) {
                other->writeIndex += block.index - front;
                front = block.index;
            }
            const int64_t from = std::max(front, block.index);
            const int64_t to = std::min(other->writeIndex, end);
            for (int64_t frame = from; frame < to; ++frame) {
                for (int c = 0; c < channels_; ++c) {
                    mix[static_cast<size_t>((frame - block.index) * channels_ + c)] +=
                        samples[static_cast<size_t>((frame - front) * channels_ + c)];
                }
            }
            if (to > front) {
                samples.erase(samples.begin(), samples.begin() + (to - front) * channels_);
            }
        }
        std::erase_if(others_, [](const auto& entry) {
            return entry.second->stream == nullptr && entry.second->samples.empty();
        });
        deliver(std::move(mix), block.frames, block.time);
    }
}

void PulseCapture::deliver(std::vector<float> samples, int64_t frames, double time) {
    auto audio = std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(samples, channels_, sampleRate_));
    const SampleTiming timing{MediaTime(frames, sampleRate_), MediaTime::fromSeconds(time),
                              MediaTime::invalid()};
    sink_.deliver(type_, SampleBuffer(AudioBufferRef(std::move(audio)), timing));
}

void PulseCapture::sinkInputEvent(pa_context* context, int event, uint32_t index, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        return;
    }
    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        capture->forgetSinkInput(index);
        return;
    }
    pa_operation_unref(pa_context_get_sink_input_info(context, index, &PulseCapture::sinkInputInfo, self));
}

void PulseCapture::sinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* capture = static_cast<PulseCapture*>(self);
    if (eol == 0 && info != nullptr) {
        capture->considerSinkInput(*info);
    } else {
        capture->listed_ = true;
    }
    pa_threaded_mainloop_signal(capture->mainloop_, 0);
}

void PulseCapture::considerSinkInput(const pa_sink_input_info& info) {
    if (failed_) {
        return;
    }
    const char* pid = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    const bool ours = pid != nullptr && std::string(pid) == std::to_string(getpid());
    if (info.sink != sinkIndex_ || ours) {
        forgetSinkInput(info.index);
        return;
    }
    if (others_.contains(info.index)) {
        return;
    }
    auto other = std::make_unique<Other>();
    other->owner = this;
    other->sinkInput = info.index;
    other->stream = openRecord("Sonido de otra aplicación", monitorName_, info.index);
    if (other->stream == nullptr) {
        return; // that program's sound stays out of the recording
    }
    pa_stream_set_state_callback(
        other->stream,
        [](pa_stream*, void* o) { pa_threaded_mainloop_signal(static_cast<Other*>(o)->owner->mainloop_, 0); },
        other.get());
    pa_stream_set_read_callback(other->stream, &PulseCapture::otherRead, other.get());
    others_.emplace(info.index, std::move(other));
}

void PulseCapture::forgetSinkInput(uint32_t index) {
    const auto found = others_.find(index);
    if (found == others_.end() || found->second->stream == nullptr) {
        return;
    }
    Other& other = *found->second;
    readOther(other);
    pa_stream_set_state_callback(other.stream, nullptr, nullptr);
    pa_stream_set_read_callback(other.stream, nullptr, nullptr);
    pa_stream_disconnect(other.stream);
    pa_stream_unref(other.stream);
    other.stream = nullptr;
    // The program's last sound waits for the timeline like any other; it goes once it is mixed.
    if (other.samples.empty()) {
        others_.erase(found);
    }
}

} // namespace zelvo::pulse
