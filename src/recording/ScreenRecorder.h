#pragma once

#include "platform/capture/CaptureStream.h"
#include "platform/capture/ContentFilter.h"
#include "platform/capture/ShareableContent.h"
#include "platform/capture/StreamConfiguration.h"
#include "platform/core/DispatchTimer.h"
#include "platform/core/Error.h"
#include "platform/core/MediaTime.h"
#include "platform/core/SerialQueue.h"
#include "platform/geometry/Geometry.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "recording/ClickSuppressor.h"
#include "recording/RecordingWriter.h"
#include "recording/ZoomProcessor.h"

#include <QFuture>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zelvo {

// The capture and encoding pipeline of one recording: a display (or one window) with the cursor,
// system sound and a microphone, passed through the compositor and written to one MP4 file; extra
// streams of this program's own windows feed the compositor's overlays.
//
// Threads: start, addOverlay and stop run on the shared task pool (they return futures for the
// coordinator to co_await); resizeOverlay, pause and resume are called on the main thread. Screen
// frames of the main stream and the still-screen timer run on "zelvo.capture.video", which owns
// lastSource_ and lastVideoHost_. Sound, every writer call, the pause bookkeeping and the finishing
// run on "zelvo.capture", which owns the writing state below. Overlay frames run on
// "zelvo.capture.burbujas". overlayLock_ guards only the three overlay tables and is held for single
// table accesses, never across a call into the compositor, the capture or the writer.
//
// Made with create(): the capture holds its outputs weakly, so the recorder lives in a shared_ptr.
// Dropping a recorder that was not stopped finishes its file (cancels it when no frame was written).
class ScreenRecorder final : public StreamOutput,
                             public StreamDelegate,
                             public std::enable_shared_from_this<ScreenRecorder> {
public:
    // What the recorder reads from outside: the host clock and the file writer. Tests replace them.
    struct Environment {
        std::function<double()> clock;
        RecordingWriter::Factory makeWriter;
    };

    static std::shared_ptr<ScreenRecorder> create();
    static std::shared_ptr<ScreenRecorder> create(Environment environment);
    ~ScreenRecorder() override;
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Set before start. Called on a capture thread when the main stream stops with an error, or when
    // the file writer fails while recording (its error, or RecorderError::writer with an empty text).
    std::function<void(const MaybeError&)> onStop;

    ZoomProcessor& zoom() { return *zoom_; }
    ClickSuppressor& clicks() { return clicks_; }

    // Starts the sound of the recording ahead of start(): the first sound can take a while to come, and
    // start() then finds it running (sound before the first picture is not written). microphoneID is the
    // sound-server source of the microphone to record, none for no microphone track. A second call, or
    // start() after it, keeps this sound and its future (which fails with the capture's error).
    QFuture<void> startSound(bool systemAudio, std::optional<std::string> microphoneID);

    // What a file writer is made for: the picture in pixels, its rate and the sound tracks.
    struct WriterShape {
        int width = 0;
        int height = 0;
        int fps = 0;
        bool systemAudio = false;
        bool microphone = false;
        bool operator==(const WriterShape&) const = default;
    };

    // Makes the writer of a recording still to come, before startSound and without its file: its tracks,
    // for a picture of `size` pixels at `fps` with the sound tracks given, and their encoders, opened on
    // the task pool. The first writer prepareWriter() or start() makes takes it when picture, rate and
    // sound match, giving it the file, and drops it otherwise. Called at most once.
    void prepareEncoders(Size size, int fps, bool systemAudio, bool microphone);
    // What prepareEncoders was asked for; none before. Its caller's thread.
    const std::optional<WriterShape>& preparedShape() const { return preparedShape_; }

    // Makes the file writer ahead of start(), for a picture of `size` pixels at `fps` written to `url`
    // (after startSound, whose sound settings give the file its tracks). start() with the same size, rate
    // and address takes it; otherwise it cancels it (its file goes) and makes its own. Its failure is
    // start()'s. Called at most once.
    void prepareWriter(Size size, int fps, std::filesystem::path url);

    // Starts the writer and the main stream, and the sound as startSound() does unless that ran before
    // (whose settings then hold). size is in pixels, fps 30 or 60. Fails with the writer's error,
    // RecorderError::writer or the capture's error; a failed start cancels the writer (its file is
    // removed) and releases the streams, so nothing stays open.
    QFuture<void> start(ContentFilter filter, Size size, int fps, bool systemAudio,
                        std::optional<std::string> microphoneID, std::filesystem::path url);

    // Before start: where the file is kept should its folder go or turn read-only while it is recorded
    // (stop then gives that copy's path).
    void setRescueFolders(std::vector<std::filesystem::path> folders);

    // Adds and starts the stream of one of this program's windows, whose frames become the
    // compositor's overlay `key` (0 camera bubble, 1 second bubble, 2 phone window).
    QFuture<void> addOverlay(int64_t key, CaptureWindow window);

    // Adapts an overlay stream to a new window size in points; unknown keys are ignored.
    void resizeOverlay(int64_t key, Size size);

    void pause();
    void resume();

    // Stops every stream, writes what is pending and finishes the file; gives its path. Fails with
    // RecorderError::noFrames when no frame was ever written, or with the writer's error when the file
    // kept nothing. A writing that failed after frames reached the file ends with the file cut back to
    // its last complete fragment: stop then gives its path and cutShort() says why and how much is left.
    // Stopping again gives the same future.
    QFuture<std::filesystem::path> stop();

    // Why the file ended before the stop, and the seconds it kept.
    struct CutShort {
        Error reason;
        double keptSeconds = 0;
    };
    // Set once stop has finished, when the writing failed while recording.
    std::optional<CutShort> cutShort() const;

    // The configuration of an overlay stream for a window of `size` points at `scale` pixels per point.
    StreamConfiguration overlayConfig(Size size, double scale) const;

    void didOutputSampleBuffer(CaptureStream* stream, const SampleBuffer& sampleBuffer,
                               StreamOutputType type) override;
    void didStopWithError(CaptureStream* stream, const Error& error) override;

private:
    friend struct ScreenRecorderProbe;
    using Track = std::shared_ptr<RecordingTrack>;

    explicit ScreenRecorder(Environment environment);
    bool runsOnOwnQueue() const;
    MediaTime now() const;

    void startNow(const ContentFilter& filter, Size size, int fps, const std::filesystem::path& url);
    // A writer and its tracks, its file not yet made.
    struct Encoders {
        std::unique_ptr<RecordingWriter> writer;
        Track video;
        Track system;
        Track mic;
        WriterShape shape;
    };
    // Any thread: a writer for `url` (none yet when empty) with the tracks of `shape`.
    std::shared_ptr<Encoders> makeTracks(const std::filesystem::path& url, const WriterShape& shape) const;
    // Makes the writer, or takes the one made ahead, and starts it on "zelvo.capture", where the sound
    // may already arrive (dropped until the first picture).
    void makeWriter(const std::filesystem::path& url, int width, int height, int fps);
    void setUpWriter(Encoders& made);
    void releaseAfterFailedStart();
    void addOverlayNow(int64_t key, const CaptureWindow& window);
    std::filesystem::path stopNow();

    static bool frameIsComplete(const SampleBuffer& sample);
    void startZoomTimer(int fps);
    void repeatStillScreen();
    // The last captured picture composited again at `time`, while the compositor animates.
    void repeatLastPicture(MediaTime time);
    void noteScreenArrival(MediaTime time);
    void screenFrame(const SampleBuffer& sample);
    void audioSample(const SampleBuffer& sample, StreamOutputType type);
    void writeVideo(const SampleBuffer& sample, MediaTime pts);
    void append(const SampleBuffer& sample, const Track& input);
    void flushAudio(const Track& input);
    // True when the writer has failed; the first time also tells onStop.
    bool writerFailed();
    void reportStop(const MaybeError& error);

    const Environment environment_;
    const std::unique_ptr<ZoomProcessor> zoom_;
    ClickSuppressor clicks_;

    // Declared before the streams: a stream must be gone before the queues it delivers on.
    SerialQueue queue_{"zelvo.capture"};
    SerialQueue videoQueue_{"zelvo.capture.video"};
    SerialQueue overlayQueue_{"zelvo.capture.burbujas"};

    // "zelvo.capture.video"
    PixelBufferRef lastSource_;
    MediaTime lastVideoHost_;
    // When the capture last delivered a picture, changed or not: its time stamp, and the clock then.
    MediaTime lastScreenArrival_;
    MediaTime lastDelivery_;
    MediaTime frameDuration_{1, 30};
    std::unique_ptr<DispatchTimer> zoomTimer_;

    // Task pool (start and stop, one at a time); the sound stream and its start are made by startSound,
    // on the caller's thread, before start.
    std::unique_ptr<CaptureStream> stream_;
    std::unique_ptr<CaptureStream> soundStream_;
    std::optional<QFuture<void>> soundStarted_;
    bool systemAudio_ = false;
    bool microphone_ = false;
    // Made by prepareWriter, on the caller's thread, before start.
    struct PreparedWriter {
        QFuture<void> made;
        int width = 0;
        int height = 0;
        int fps = 0;
        std::filesystem::path url;
    };
    std::optional<PreparedWriter> preparedWriter_;
    // Made by prepareEncoders, on the caller's thread; taken by the first makeWriter, on the task pool.
    std::optional<QFuture<std::shared_ptr<Encoders>>> encoders_;
    std::optional<WriterShape> preparedShape_;
    // Set before start on the caller's thread; handed to the writer as it is set up.
    std::vector<std::filesystem::path> rescueFolders_;

    std::mutex overlayLock_;
    std::map<int64_t, std::shared_ptr<CaptureStream>> overlayStreams_;
    std::map<const CaptureStream*, int64_t> overlayKeys_;
    std::map<int64_t, double> overlayScale_;

    // Set by start before the picture is captured, then only read; the writer and its inputs are set
    // on "zelvo.capture", where sound may already arrive.
    int fps_ = 30;
    std::unique_ptr<RecordingWriter> writer_;
    Track videoInput_;
    Track systemInput_;
    Track micInput_;

    // "zelvo.capture"
    bool started_ = false;
    bool paused_ = false;
    bool stopping_ = false;
    MediaTime pausedAt_;
    MediaTime resumeAt_;
    MediaTime offset_ = MediaTime::zero();
    std::map<const RecordingTrack*, MediaTime> lastPTS_;
    std::optional<SampleBuffer> lastVideo_;
    std::map<const RecordingTrack*, std::deque<SampleBuffer>> pendingAudio_;
    // Sound that came before the first picture was written; what of it lies after that picture is kept.
    std::deque<std::pair<SampleBuffer, StreamOutputType>> soundBeforeFirstPicture_;
    int64_t droppedVideo_ = 0;
    // Counted on "zelvo.capture.video", read for the statistics line at stop.
    std::atomic<int64_t> lateVideo_ = 0;
    int64_t droppedAudio_ = 0;
    int64_t waitedAudio_ = 0;

    // The first stop's future (GUI thread); its outcome (the task pool, read after the future).
    std::optional<QFuture<std::filesystem::path>> stopped_;
    std::optional<CutShort> cutShort_;

    // Any thread.
    std::atomic<bool> finishing_ = false;
    std::atomic<bool> failureReported_ = false;
};

} // namespace zelvo
