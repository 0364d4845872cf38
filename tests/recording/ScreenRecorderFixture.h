#pragma once

#include "platform/capture/CaptureBackend.h"
#include "recording/RecordingWriter.h"
#include "recording/ScreenRecorder.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvo {

// Reaches the recorder's queues, so a test can wait until what it delivered has been handled.
struct ScreenRecorderProbe {
    static void settle(ScreenRecorder& recorder) {
        recorder.videoQueue_.sync([] {});
        recorder.overlayQueue_.sync([] {});
        recorder.queue_.sync([] {});
    }
};

namespace test {

// A capture backend whose sources deliver exactly what the test hands them, with the times it chooses.
// Thread-safe.
class ScriptedCaptureBackend final : public CaptureBackend {
public:
    struct Made {
        StreamOutputType type;
        ContentFilter::Kind kind;
        uint32_t windowID;
        StreamConfiguration configuration;
    };

    std::optional<Error> startError;
    // Runs while a source stops, on the stopping thread: a capture that takes its time to stop.
    std::function<void()> whileStopping;

    ShareableContent shareableContent(double scale) override;
    std::unique_ptr<CaptureSource> makeScreenSource(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration,
                                                    SourceSink& sink) override;
    std::unique_ptr<CaptureSource> makeSoundSource(StreamOutputType type, const StreamConfiguration& configuration,
                                                   SourceSink& sink) override;

    // Hands a sample to the running source of that type (the main display's picture, or the picture of
    // the window `windowID`); false when no such source runs.
    bool deliver(StreamOutputType type, const SampleBuffer& sample, uint32_t windowID = 0);
    // The running main picture source fails as a lost display would.
    bool fail(const Error& error);
    std::vector<Made> made() const;
    // Configurations picture sources were asked to adopt while running.
    std::vector<StreamConfiguration> updates() const;

private:
    class Source;
    friend class Source;
    void remove(Source* source);

    mutable std::mutex mutex_;
    std::vector<Source*> running_;
    std::vector<Made> made_;
    std::vector<StreamConfiguration> updates_;
};

// The writer side of a recording, as a fake: what each track received, readiness and failure on demand.
struct FakeWriterState {
    struct Track {
        MediaType type = MediaType::none;
        std::atomic<bool> ready{true};
        std::atomic<bool> finished{false};
        // A track that falls behind: while not ready, every n-th readiness check finds room for one sample.
        std::atomic<int> roomEvery{0};
        mutable std::mutex mutex;
        std::vector<SampleBuffer> appended;
        int refusals = 0;  // under mutex
        bool room = false; // under mutex

        std::vector<double> times() const;
        size_t count() const;
    };

    std::atomic<bool> refuseVideo{false};
    std::atomic<bool> refuseAudio{false};
    std::atomic<bool> failStart{false};
    std::atomic<RecordingWriter::Status> status{RecordingWriter::Status::unknown};
    std::optional<MediaTime> sessionStart;
    std::atomic<int> flushes{0};
    // Encoders opened ahead (prepare).
    std::atomic<int> prepared{0};
    // What a failed writing keeps once finished.
    std::atomic<double> keptSeconds{0};
    std::optional<Error> error;
    std::filesystem::path url;
    std::vector<std::shared_ptr<Track>> tracks; // in the order they were added
    mutable std::mutex mutex;

    std::shared_ptr<Track> track(size_t index) const;
    // The writer fails as an encoder error would.
    void fail(const Error& failure);
};

RecordingWriter::Factory fakeWriterFactory(std::shared_ptr<FakeWriterState> state);

// A hand-set host clock.
struct FakeClock {
    std::atomic<double> seconds{1.0};
    std::function<double()> function() {
        return [this] { return seconds.load(); };
    }
};

// Samples as the capture stamps them.
SampleBuffer screenFrame(double seconds, FrameStatus status = FrameStatus::complete, int width = 16, int height = 16);
SampleBuffer soundBuffer(double seconds, int frames = 480, float value = 0.5f);

ContentFilter displayFilter(int width = 640, int height = 360);

} // namespace test
} // namespace zelvo
