#include "recording/ScreenRecorder.h"

#include "platform/core/Handoff.h"
#include "platform/core/HookLog.h"
#include "platform/core/HostClock.h"
#include "platform/core/TaskPool.h"
#include "recording/RecorderError.h"
#include "settings/DiagLog.h"

#include <QThreadPool>

#include <chrono>
#include <exception>
#include <future>
#include <thread>

namespace zelvo {

namespace {

constexpr size_t kMaxQueuedAudio = 400;
// Sound reaches the recorder later than the picture of its time (system sound is mixed 0.2 s behind), yet
// on a busy machine the first picture can take longer still: the sound that came before it waits for it.
constexpr size_t kMaxSoundBeforeFirstPicture = 400;
// At stop, queued sound is given up once the writer has taken none of it for this many attempts in a row.
constexpr int kDrainAttempts = 200;
constexpr auto kDrainPause = std::chrono::milliseconds(5);
// Frame intervals without any picture from the capture after which the still-screen timer repeats one.
constexpr double kQuietCapture = 2.0;

} // namespace

std::shared_ptr<ScreenRecorder> ScreenRecorder::create() { return create(Environment{}); }

std::shared_ptr<ScreenRecorder> ScreenRecorder::create(Environment environment) {
    // The last reference may go away inside a block on one of the recorder's own queues; a queue
    // cannot be joined from itself, so the recorder is then destroyed on the task pool.
    return std::shared_ptr<ScreenRecorder>(new ScreenRecorder(std::move(environment)), [](ScreenRecorder* recorder) {
        if (recorder->runsOnOwnQueue()) {
            QThreadPool::globalInstance()->start(Handoff([recorder] { delete recorder; }));
        } else {
            delete recorder;
        }
    });
}

ScreenRecorder::ScreenRecorder(Environment environment)
    : environment_{environment.clock ? std::move(environment.clock) : std::function<double()>(HostClock::now),
                   environment.makeWriter ? std::move(environment.makeWriter)
                                          : RecordingWriter::Factory(RecordingWriter::mpeg4)},
      zoom_(std::make_unique<ZoomProcessor>()) {}

ScreenRecorder::~ScreenRecorder() {
    finishing_ = true;
    zoomTimer_.reset();
    stream_.reset();
    soundStream_.reset();
    std::map<int64_t, std::shared_ptr<CaptureStream>> overlays;
    {
        std::scoped_lock lock(overlayLock_);
        overlays.swap(overlayStreams_);
    }
    overlays.clear();
    // Blocks already queued refer to this object: let them run while every field still lives.
    videoQueue_.sync([] {});
    overlayQueue_.sync([] {});
    queue_.sync([] {});
    // Dropped without stop (the program quits while recording): keep what was recorded.
    if (writer_ && writer_->status() == RecordingWriter::Status::writing) {
        if (!started_) {
            writer_->cancelWriting();
            return;
        }
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        writer_->finishWriting([&finished] { finished.set_value(); });
        done.wait();
    }
}

bool ScreenRecorder::runsOnOwnQueue() const {
    return queue_.isCurrent() || videoQueue_.isCurrent() || overlayQueue_.isCurrent();
}

MediaTime ScreenRecorder::now() const { return MediaTime::fromSeconds(environment_.clock()); }

// ---- start

QFuture<void> ScreenRecorder::startSound(bool systemAudio, std::optional<std::string> microphoneID) {
    if (soundStarted_) {
        return *soundStarted_;
    }
    systemAudio_ = systemAudio;
    microphone_ = microphoneID.has_value();
    StreamConfiguration configuration;
    configuration.capturesAudio = systemAudio;
    configuration.excludesCurrentProcessAudio = true;
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    if (microphoneID) {
        configuration.captureMicrophone = true;
        configuration.microphoneCaptureDeviceID = *microphoneID;
    }
    auto stream = std::make_unique<CaptureStream>(configuration, weak_from_this());
    if (systemAudio) {
        stream->addStreamOutput(weak_from_this(), StreamOutputType::audio, queue_);
    }
    if (microphoneID) {
        stream->addStreamOutput(weak_from_this(), StreamOutputType::microphone, queue_);
    }
    soundStarted_ = stream->startCapture();
    soundStream_ = std::move(stream);
    return *soundStarted_;
}

QFuture<void> ScreenRecorder::start(ContentFilter filter, Size size, int fps, bool systemAudio,
                                    std::optional<std::string> microphoneID, std::filesystem::path url) {
    if (!soundStarted_) {
        startSound(systemAudio, std::move(microphoneID));
    }
    return runOnPool([self = shared_from_this(), filter = std::move(filter), size, fps, url = std::move(url)] {
        try {
            self->startNow(filter, size, fps, url);
        } catch (...) {
            self->releaseAfterFailedStart();
            throw;
        }
    });
}

void ScreenRecorder::startNow(const ContentFilter& filter, Size size, int fps, const std::filesystem::path& url) {
    StreamConfiguration configuration;
    configuration.width = static_cast<int>(size.width);
    configuration.height = static_cast<int>(size.height);
    configuration.minimumFrameInterval = MediaTime(1, fps);
    configuration.queueDepth = 6;
    configuration.pixelFormat = PixelFormat::nv12;
    configuration.colorMatrix = YCbCrMatrix::bt709;
    configuration.colorSpace = ColorSpace::sRGB;
    configuration.showsCursor = true;
    configuration.ignoreShadowsSingleWindow = true;

    // While the sound starts, unless it was made before for this picture.
    bool prepared = false;
    if (preparedWriter_) {
        try {
            preparedWriter_->made.waitForFinished();
            prepared = preparedWriter_->url == url && preparedWriter_->width == configuration.width &&
                       preparedWriter_->height == configuration.height && preparedWriter_->fps == fps;
        } catch (...) {
            // Made anew below, which tells why it fails.
        }
        if (!prepared) {
            queue_.sync([this] {
                if (writer_) {
                    writer_->cancelWriting();
                }
                writer_.reset();
                videoInput_.reset();
                systemInput_.reset();
                micInput_.reset();
            });
        }
    }
    if (!prepared) {
        makeWriter(url, configuration.width, configuration.height, fps);
    }
    HookLog::note("escritor listo");
    soundStarted_->waitForFinished();

    auto stream = std::make_unique<CaptureStream>(filter, configuration, weak_from_this());
    stream->addStreamOutput(weak_from_this(), StreamOutputType::screen, videoQueue_);
    stream_ = std::move(stream);

    frameDuration_ = MediaTime(1, fps);
    fps_ = fps;
    stream_->startCapture().waitForFinished();

    startZoomTimer(fps);
}

void ScreenRecorder::prepareWriter(Size size, int fps, std::filesystem::path url) {
    if (preparedWriter_) {
        return;
    }
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    preparedWriter_ = PreparedWriter{
        runOnPool([self = shared_from_this(), url, width, height, fps] { self->makeWriter(url, width, height, fps); }),
        width, height, fps, url};
}

void ScreenRecorder::prepareEncoders(Size size, int fps, bool systemAudio, bool microphone) {
    if (encoders_) {
        return;
    }
    const WriterShape shape{static_cast<int>(size.width), static_cast<int>(size.height), fps, systemAudio,
                            microphone};
    preparedShape_ = shape;
    encoders_ = runOnPool([self = shared_from_this(), shape] {
        std::shared_ptr<Encoders> made = self->makeTracks({}, shape);
        return made->writer->prepare() ? made : nullptr;
    });
}

void ScreenRecorder::makeWriter(const std::filesystem::path& url, int width, int height, int fps) {
    std::shared_ptr<Encoders> ahead;
    if (encoders_) {
        try {
            ahead = encoders_->result();
        } catch (...) {
            // Made anew below, which tells why it fails.
        }
        encoders_.reset();
    }
    const WriterShape shape{width, height, fps, systemAudio_, microphone_};
    if (ahead && ahead->shape != shape) {
        ahead.reset(); // its encoders close here, off the capture queue
    }
    std::error_code ignored;
    std::filesystem::remove(url, ignored);
    std::exception_ptr failure;
    const bool madeAhead = ahead != nullptr;
    if (!madeAhead) {
        try {
            ahead = makeTracks(url, shape);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    queue_.sync([&] {
        if (failure) {
            return;
        }
        try {
            if (madeAhead) {
                ahead->writer->setOutputURL(url);
            }
            setUpWriter(*ahead);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
}

std::shared_ptr<ScreenRecorder::Encoders> ScreenRecorder::makeTracks(const std::filesystem::path& url,
                                                                     const WriterShape& shape) const {
    auto made = std::make_shared<Encoders>();
    made->writer = environment_.makeWriter(url);
    made->shape = shape;
    const auto [width, height, fps, systemAudio, microphone] = shape;

    const auto rate = static_cast<int64_t>(static_cast<double>(width) * height * fps * 0.15);
    VideoSettings video;
    video.width = width;
    video.height = height;
    video.averageBitRate = rate <= 6'000'000 ? 6'000'000 : rate;
    video.expectedSourceFrameRate = fps;
    video.maxKeyFrameInterval = 2 * fps;
    video.allowFrameReordering = false;
    made->video = made->writer->addVideo(video);
    if (!made->video) {
        throw RecorderError::writer("Formato de video no admitido.");
    }

    const AudioSettings audio{48000, 2, 160000};
    if (systemAudio) {
        made->system = made->writer->addAudio(audio);
    }
    if (microphone) {
        made->mic = made->writer->addAudio(audio);
    }
    if (made->system && made->mic) {
        // The saved recording's one sound track, mixed as the recording goes; saving then only copies it.
        made->writer->addSoundMix(AudioSettings{48000, 2, 192000});
    }
    return made;
}

void ScreenRecorder::setRescueFolders(std::vector<std::filesystem::path> folders) {
    rescueFolders_ = std::move(folders);
}

void ScreenRecorder::setUpWriter(Encoders& made) {
    writer_ = std::move(made.writer);
    writer_->setRescueFolders(rescueFolders_);
    systemInput_ = std::move(made.system);
    micInput_ = std::move(made.mic);
    if (!writer_->startWriting()) {
        const MaybeError error = writer_->error();
        throw RecorderError::writer(error ? error->localizedDescription() : std::string());
    }
    videoInput_ = std::move(made.video);
}

void ScreenRecorder::releaseAfterFailedStart() {
    finishing_ = true;
    zoomTimer_.reset();
    stream_.reset();
    soundStream_.reset();
    // Samples that arrived meanwhile may still be queued: they find the writer cancelled.
    queue_.sync([this] {
        stopping_ = true;
        if (writer_) {
            writer_->cancelWriting();
        }
    });
}

// ---- overlays

QFuture<void> ScreenRecorder::addOverlay(int64_t key, CaptureWindow window) {
    return runOnPool(
        [self = shared_from_this(), key, window = std::move(window)] { self->addOverlayNow(key, window); });
}

void ScreenRecorder::addOverlayNow(int64_t key, const CaptureWindow& window) {
    const ContentFilter filter(window);
    const double scale = filter.pointPixelScale();
    auto stream = std::make_shared<CaptureStream>(filter, overlayConfig(window.frame.size, scale));
    stream->addStreamOutput(weak_from_this(), StreamOutputType::screen, overlayQueue_);
    {
        std::scoped_lock lock(overlayLock_);
        overlayKeys_[stream.get()] = key;
        overlayScale_[key] = scale;
        overlayStreams_[key] = stream;
    }
    stream->startCapture().waitForFinished();
}

StreamConfiguration ScreenRecorder::overlayConfig(Size size, double scale) const {
    StreamConfiguration configuration;
    configuration.width = std::max(static_cast<int>(size.width * scale), 2);
    configuration.height = std::max(static_cast<int>(size.height * scale), 2);
    configuration.minimumFrameInterval = MediaTime(1, fps_);
    configuration.pixelFormat = PixelFormat::bgra;
    configuration.queueDepth = 3;
    configuration.showsCursor = false;
    configuration.ignoreShadowsSingleWindow = true;
    configuration.capturesAudio = false;
    return configuration;
}

void ScreenRecorder::resizeOverlay(int64_t key, Size size) {
    std::shared_ptr<CaptureStream> stream;
    double scale = 0;
    {
        std::scoped_lock lock(overlayLock_);
        const auto s = overlayStreams_.find(key);
        const auto k = overlayScale_.find(key);
        if (s == overlayStreams_.end() || k == overlayScale_.end()) {
            return;
        }
        stream = s->second;
        scale = k->second;
    }
    // A refused update leaves the stream at its previous size.
    stream->updateConfiguration(overlayConfig(size, scale));
}

// ---- routing

void ScreenRecorder::didOutputSampleBuffer(CaptureStream* stream, const SampleBuffer& sampleBuffer,
                                           StreamOutputType type) {
    if (!sampleBuffer.isValid()) {
        return;
    }
    std::optional<int64_t> key;
    {
        std::scoped_lock lock(overlayLock_);
        if (const auto found = overlayKeys_.find(stream); found != overlayKeys_.end()) {
            key = found->second;
        }
    }
    if (key) {
        if (frameIsComplete(sampleBuffer) && sampleBuffer.pixelBuffer()) {
            zoom_->setOverlay(*key, sampleBuffer.pixelBuffer());
        }
        return;
    }
    switch (type) {
    case StreamOutputType::screen:
        screenFrame(sampleBuffer);
        break;
    case StreamOutputType::audio:
    case StreamOutputType::microphone:
        audioSample(sampleBuffer, type);
        break;
    }
}

void ScreenRecorder::didStopWithError(CaptureStream* stream, const Error& error) {
    (void)stream;
    if (onStop) {
        onStop(error);
    }
}

bool ScreenRecorder::frameIsComplete(const SampleBuffer& sample) {
    return sample.frameStatus() == FrameStatus::complete;
}

// ---- video ("zelvo.capture.video")

// The timer holds no reference to the recorder: a firing that held the last one when the owner let go
// would move the destruction, and the finishing of the file, to the pool after the owner's drop returned.
// The destructor cancels the timer and drains this queue before any field goes.
void ScreenRecorder::startZoomTimer(int fps) {
    zoomTimer_ = DispatchTimer::start(videoQueue_, 1.0 / fps, [this] { repeatStillScreen(); });
}

void ScreenRecorder::repeatStillScreen() {
    if (writerFailed()) {
        return;
    }
    const MediaTime time = now();
    if (!lastVideoHost_.isValid()) {
        return;
    }
    if ((time - lastVideoHost_).seconds() <= 1.2 * frameDuration_.seconds()) {
        return;
    }
    // A capture that hands over a picture at every interval, changed or not, has its unchanged ones
    // repeated in screenFrame, in step with its own. Only one that has gone quiet is covered here: a
    // repeat stamped now would otherwise take the place of the picture it is still making, stamped
    // earlier, which the writer then drops as out of order.
    if (lastDelivery_.isValid() && (time - lastDelivery_).seconds() <= kQuietCapture * frameDuration_.seconds()) {
        return;
    }
    repeatLastPicture(time);
}

void ScreenRecorder::repeatLastPicture(MediaTime time) {
    if (zoom_->isPaused() || !lastSource_ || !zoom_->isAnimating()) {
        return;
    }
    if (lastVideoHost_.isValid() && !(time > lastVideoHost_)) {
        return;
    }
    zoom_->step(time.seconds());
    std::optional<SampleBuffer> out = zoom_->render(lastSource_, time, frameDuration_);
    if (!out) {
        out = ZoomProcessor::sample(lastSource_, time, frameDuration_);
    }
    if (!out) {
        return;
    }
    lastVideoHost_ = time;
    queue_.async([this, sample = std::move(*out), time] { writeVideo(sample, time); });
}

void ScreenRecorder::noteScreenArrival(MediaTime time) {
    // The capture hands over a picture at every interval, changed or not; a gap of n intervals
    // means n − 1 pictures came late (and the file holds the one before for that long).
    if (lastScreenArrival_.isValid() && time.isValid()) {
        const double intervals = (time - lastScreenArrival_).seconds() / frameDuration_.seconds();
        if (intervals > 1.5) {
            lateVideo_ += std::llround(intervals) - 1;
        }
    }
    if (time.isValid()) {
        lastScreenArrival_ = time;
    }
}

void ScreenRecorder::screenFrame(const SampleBuffer& sample) {
    noteScreenArrival(sample.presentationTime());
    lastDelivery_ = now();
    if (sample.frameStatus() == FrameStatus::idle && sample.presentationTime().isValid()) {
        // The screen did not change in this interval: while the compositor animates (a camera bubble),
        // the frame is made from the last picture, at this interval's own time.
        repeatLastPicture(sample.presentationTime());
        return;
    }
    if (!frameIsComplete(sample) || !sample.pixelBuffer()) {
        return;
    }
    const MediaTime pts = sample.presentationTime();
    zoom_->step(pts.seconds());
    lastSource_ = sample.pixelBuffer();
    lastVideoHost_ = pts;
    std::optional<SampleBuffer> out;
    if (zoom_->needsProcessing()) {
        out = zoom_->render(sample.pixelBuffer(), pts, sample.duration());
    } else {
        zoom_->passedThrough();
    }
    queue_.async([this, sample = out ? std::move(*out) : sample, pts] { writeVideo(sample, pts); });
}

// ---- writing ("zelvo.capture")

void ScreenRecorder::writeVideo(const SampleBuffer& sample, MediaTime pts) {
    if (stopping_) {
        return;
    }
    if (writerFailed() || writer_->status() != RecordingWriter::Status::writing || paused_) {
        return;
    }
    if (resumeAt_.isValid() && pts < resumeAt_) {
        return;
    }
    const bool starting = !started_;
    if (starting) {
        writer_->startSession(MediaTime::zero());
        offset_ = pts;
        started_ = true;
    }
    lastVideo_ = sample;
    const bool first = !lastPTS_.contains(videoInput_.get());
    append(sample, videoInput_);
    if (first && lastPTS_.contains(videoInput_.get())) {
        HookLog::note("primer cuadro");
    }
    if (starting) {
        std::deque<std::pair<SampleBuffer, StreamOutputType>> early;
        early.swap(soundBeforeFirstPicture_);
        for (const auto& [sound, type] : early) {
            audioSample(sound, type);
        }
    }
}

void ScreenRecorder::audioSample(const SampleBuffer& sample, StreamOutputType type) {
    if (stopping_ || !writer_ || writerFailed() || writer_->status() != RecordingWriter::Status::writing || paused_) {
        return;
    }
    if (resumeAt_.isValid() && sample.presentationTime() < resumeAt_) {
        return;
    }
    if (!started_) {
        soundBeforeFirstPicture_.emplace_back(sample, type);
        if (soundBeforeFirstPicture_.size() > kMaxSoundBeforeFirstPicture) {
            soundBeforeFirstPicture_.pop_front();
        }
        return;
    }
    if (type == StreamOutputType::microphone) {
        if (!micInput_) {
            return;
        }
        // Before retiming: the suppressor compares host-clock times with the noted clicks.
        append(clicks_.process(sample), micInput_);
    } else {
        if (!systemInput_) {
            return;
        }
        append(sample, systemInput_);
    }
}

void ScreenRecorder::append(const SampleBuffer& sample, const Track& input) {
    const std::optional<SampleBuffer> r = sample.retimedBy(offset_);
    if (!r) {
        return;
    }
    const MediaTime t = r->presentationTime();
    if (!(t >= MediaTime::zero())) {
        return;
    }
    if (input == videoInput_) {
        if (!input->isReadyForMoreMediaData()) {
            ++droppedVideo_;
            return;
        }
        if (const auto last = lastPTS_.find(input.get()); last != lastPTS_.end() && t <= last->second) {
            return;
        }
        if (input->append(*r)) {
            lastPTS_[input.get()] = t;
        }
        return;
    }
    pendingAudio_[input.get()].push_back(*r);
    flushAudio(input);
}

void ScreenRecorder::flushAudio(const Track& input) {
    std::deque<SampleBuffer>& list = pendingAudio_[input.get()];
    if (list.size() > 1) {
        ++waitedAudio_;
    }
    while (!list.empty()) {
        if (!input->isReadyForMoreMediaData()) {
            break;
        }
        SampleBuffer buffer = std::move(list.front());
        list.pop_front();
        const MediaTime t = buffer.presentationTime();
        if (const auto last = lastPTS_.find(input.get()); last != lastPTS_.end() && t <= last->second) {
            continue;
        }
        if (input->append(buffer)) {
            lastPTS_[input.get()] = t;
        } else {
            ++droppedAudio_;
        }
    }
    while (list.size() > kMaxQueuedAudio) {
        list.pop_front();
        ++droppedAudio_;
    }
}

bool ScreenRecorder::writerFailed() {
    if (!writer_ || writer_->status() != RecordingWriter::Status::failed) {
        return false;
    }
    if (!finishing_ && !failureReported_.exchange(true)) {
        const MaybeError error = writer_->error();
        reportStop(error ? error : MaybeError(RecorderError::writer("")));
    }
    return true;
}

void ScreenRecorder::reportStop(const MaybeError& error) {
    if (onStop) {
        onStop(error);
    }
}

// ---- pause, resume

void ScreenRecorder::pause() {
    zoom_->setPaused(true);
    queue_.async([this] {
        if (!paused_) {
            paused_ = true;
            pausedAt_ = now();
            // Everything up to the pause reaches the disk, should the program die while paused.
            if (started_ && writer_) {
                writer_->flushFragment();
            }
        }
    });
}

void ScreenRecorder::resume() {
    zoom_->setPaused(false);
    queue_.async([this] {
        if (!paused_) {
            return;
        }
        const MediaTime time = now();
        if (started_) {
            offset_ = offset_ + (time - pausedAt_);
        }
        resumeAt_ = time;
        paused_ = false;
    });
}

// ---- stop

QFuture<std::filesystem::path> ScreenRecorder::stop() {
    // A second stop must not finish the writer again: it would wait for a completion that never comes.
    if (!stopped_) {
        stopped_ = runOnPool([self = shared_from_this()] { return self->stopNow(); });
    }
    return *stopped_;
}

std::optional<ScreenRecorder::CutShort> ScreenRecorder::cutShort() const { return cutShort_; }

std::filesystem::path ScreenRecorder::stopNow() {
    // The picture is held to the moment the stop was asked, not to the end of the capture's own stop: the
    // sound stops after the picture, so its last stretch reaches that moment even when stopping is slow.
    const MediaTime stopAt = now();
    finishing_ = true;
    if (stream_) {
        try {
            stream_->stopCapture().waitForFinished();
        } catch (...) {
            // A stream that already stopped by itself: go on and finish the file.
        }
        stream_.reset();
    }
    // After the picture, so the sound reaches the last picture.
    if (soundStream_) {
        try {
            soundStream_->stopCapture().waitForFinished();
        } catch (...) {
            // Never started or already stopped by itself.
        }
        soundStream_.reset();
    }
    std::map<int64_t, std::shared_ptr<CaptureStream>> overlays;
    {
        std::scoped_lock lock(overlayLock_);
        overlays.swap(overlayStreams_);
    }
    for (auto& [key, stream] : overlays) {
        try {
            stream->stopCapture().waitForFinished();
        } catch (...) {
            // An overlay that never started or already stopped.
        }
    }
    overlays.clear();

    // Every frame delivered so far has been stepped, rendered and handed to "zelvo.capture".
    videoQueue_.sync([] {});

    MaybeError failure;
    std::promise<void> finished;
    std::future<void> finishedFuture = finished.get_future();
    bool finishingFile = false;
    queue_.sync([&] {
        stopping_ = true;
        zoomTimer_.reset();
        if (writer_ && started_ && writer_->status() == RecordingWriter::Status::failed) {
            // What reached the file before the failure is kept.
            finishingFile = true;
            writer_->finishWriting([&finished] { finished.set_value(); });
            return;
        }
        if (!writer_ || !started_ || writer_->status() != RecordingWriter::Status::writing) {
            const MaybeError error = writer_ ? writer_->error() : std::nullopt;
            if (writer_) {
                writer_->cancelWriting();
            }
            failure = error ? error : MaybeError(RecorderError::noFrames());
            return;
        }

        if (lastVideo_) {
            const MediaTime end = (paused_ ? pausedAt_ : stopAt) - offset_;
            const auto last = lastPTS_.find(videoInput_.get());
            const MediaTime written = last != lastPTS_.end() ? last->second : MediaTime::zero();
            if (end > written && videoInput_->isReadyForMoreMediaData()) {
                if (const auto held = lastVideo_->retimedTo(end)) {
                    videoInput_->append(*held);
                }
            }
            lastVideo_.reset();
        }
        HookLog::note("ultimo cuadro");

        for (const Track& input : {systemInput_, micInput_}) {
            if (!input) {
                continue;
            }
            std::deque<SampleBuffer>& list = pendingAudio_[input.get()];
            // A busy machine's sound encoder can be seconds behind: it is waited for while it takes sound.
            for (int idle = 0; idle < kDrainAttempts && !list.empty();) {
                const size_t queued = list.size();
                flushAudio(input);
                idle = list.size() < queued ? 0 : idle + 1;
                if (!list.empty()) {
                    std::this_thread::sleep_for(kDrainPause);
                }
            }
            droppedAudio_ += static_cast<int64_t>(list.size());
            list.clear();
        }

        DiagLog::write("grabación: audio en fila " + std::to_string(waitedAudio_) + " veces · audio perdido " +
                       std::to_string(droppedAudio_) + " · cuadros saltados " + std::to_string(droppedVideo_) +
                       " · cuadros tardíos " + std::to_string(lateVideo_.load()));

        videoInput_->markAsFinished();
        if (systemInput_) {
            systemInput_->markAsFinished();
        }
        if (micInput_) {
            micInput_->markAsFinished();
        }
        finishingFile = true;
        writer_->finishWriting([&finished] { finished.set_value(); });
    });
    if (failure) {
        throw *failure;
    }
    if (finishingFile) {
        finishedFuture.wait();
        HookLog::note("archivo cerrado");
    }
    if (writer_->status() == RecordingWriter::Status::completed) {
        return writer_->outputURL();
    }
    const MaybeError error = writer_->error();
    const Error reason = error ? *error : RecorderError::writer("");
    if (const double kept = writer_->keptSeconds(); kept > 0) {
        DiagLog::write(QStringLiteral("grabación: el archivo se cortó en %1 s: %2")
                           .arg(kept, 0, 'f', 1)
                           .arg(QString::fromStdString(reason.logText())));
        cutShort_ = CutShort{reason, kept};
        return writer_->outputURL();
    }
    throw reason;
}

} // namespace zelvo
