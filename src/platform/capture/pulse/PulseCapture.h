#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/SoundPlacement.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_sink_input_info;
struct pa_stream;
struct pa_threaded_mainloop;

namespace zelvo::pulse {

// Records one PulseAudio source (the monitor of the default sink for system sound, or a microphone
// by source name) as float32 interleaved buffers, each stamped on HostClock at its first frame. The
// read time minus what the server reports as not yet read (latency) is only a measurement: where a
// buffer goes follows the sample count (placeSoundBlock), and a hole in the recording starts a new run.
//
// System sound without this program's own: the monitor of the default sink then only gives the
// timeline (its sound is dropped), and every other program's stream on that sink is recorded on its
// own (a monitor of that one sink input), placed on the timeline by its own sample count and mixed
// into it a little behind.
//
// Callbacks run on the libpulse threaded main loop with its lock held; start and stop are called from
// one control thread and take that lock.
class PulseCapture final : public CaptureSource {
public:
    // sourceName: a source name, or empty for the monitor of the default sink.
    PulseCapture(StreamOutputType type, std::string sourceName, int sampleRate, int channels,
                 bool excludesOwnProcess, SourceSink& sink);
    ~PulseCapture() override;

    void start() override;
    void stop() override;

    // The source name that stands for the monitor of the default sink.
    static constexpr const char* defaultMonitor = "@DEFAULT_MONITOR@";

private:
    // Another program's stream on the default sink, recorded alone.
    struct Other {
        PulseCapture* owner;
        uint32_t sinkInput;
        pa_stream* stream = nullptr; // null once the program's stream is gone and only its sound waits
        std::deque<float> samples;
        int64_t writeIndex = -1; // timeline frame of the sample after the last one kept
    };

    static void contextState(pa_context* context, void* self);
    static void streamState(pa_stream* stream, void* self);
    static void streamRead(pa_stream* stream, size_t bytes, void* self);
    static void otherRead(pa_stream* stream, size_t bytes, void* other);
    static void sinkInputEvent(pa_context* context, int event, uint32_t index, void* self);
    static void sinkInputInfo(pa_context* context, const pa_sink_input_info* info, int eol, void* self);

    pa_stream* openRecord(const char* name, const std::string& source, uint32_t sinkInput);
    // The measured host time of the first frame the stream gives next.
    double measuredStart(pa_stream* stream) const;
    // The frames the stream holds that were not read yet (the block being read among them).
    int64_t heldFrames(pa_stream* stream) const;
    // Asks once for a timing report of the main stream taken after its first sound; what the stream
    // holds is read again when it comes.
    void askTimingAfterSound();
    // Asks for a timing report now: readings far from the sample count are checked against one taken
    // after they went away before the run starts over.
    void askFreshReport();
    void read();
    void readOther(Other& other);
    void considerSinkInput(const pa_sink_input_info& info);
    void forgetSinkInput(uint32_t index);
    // Mixes and delivers the waiting timeline blocks that end at or before the timeline frame `ready`.
    void emitBlocks(int64_t ready);
    void deliver(std::vector<float> samples, int64_t frames, double time);
    void findDefaultSink();
    void reportFailure(const std::string& detail);
    void release();

    const StreamOutputType type_;
    const std::string sourceName_;
    const int sampleRate_;
    const int channels_;
    const bool excludesOwnProcess_;
    SourceSink& sink_;

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Main-loop state: read and written with the main loop's lock held.
    bool streaming_ = false;
    bool failed_ = false;
    bool listed_ = false; // the programs playing at start are known
    bool timingAsked_ = false;
    bool timingAnswered_ = false;   // the report asked for after the first sound came back
    bool timingAfterSound_ = false; // the server's latency figure can be trusted
    SoundRun run_;
    int64_t reports_ = 0; // timing reports of the main stream received so far
    bool freshReportAsked_ = false;
    uint32_t sinkIndex_ = UINT32_MAX;
    std::string monitorName_;
    std::map<uint32_t, std::unique_ptr<Other>> others_;
    std::deque<TimelineBlock> pending_;   // the timeline waiting for the other programs' sound
    std::optional<TimelineBlock> newest_; // the last timeline block placed

};

} // namespace zelvo::pulse
