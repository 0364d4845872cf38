#pragma once

#include "platform/capture/CaptureBackend.h"

#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace zelvo::pulse {

// Records one PulseAudio source (the monitor of the default sink for system sound, or a microphone
// by source name) as float32 interleaved buffers, each stamped on HostClock at its first frame: the
// read time minus what the server reports as not yet read (latency). Consecutive buffers follow each
// other closely, steered towards the measured time by at most one buffer's length per buffer; a jump
// of more than a quarter second (or a hole in the recording) starts a new run. The stream's callbacks run on the
// libpulse threaded main loop; start and stop are called from one control thread and take its lock.
class PulseCapture final : public CaptureSource {
public:
    // sourceName: a source name, or empty for the monitor of the default sink.
    PulseCapture(StreamOutputType type, std::string sourceName, int sampleRate, int channels, SourceSink& sink);
    ~PulseCapture() override;

    void start() override;
    void stop() override;

    // The source name that stands for the monitor of the default sink.
    static constexpr const char* defaultMonitor = "@DEFAULT_MONITOR@";

private:
    static void contextState(pa_context* context, void* self);
    static void streamState(pa_stream* stream, void* self);
    static void streamRead(pa_stream* stream, size_t bytes, void* self);
    void read(size_t bytes);
    void reportFailure(const std::string& detail);
    void release();

    const StreamOutputType type_;
    const std::string sourceName_;
    const int sampleRate_;
    const int channels_;
    SourceSink& sink_;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Read and written under the main loop's lock (callbacks hold it).
    bool streaming_ = false;
    bool failed_ = false;
    double nextTime_ = -1;
};

} // namespace zelvo::pulse
