#include "ScreenRecorderFixture.h"

#include "platform/capture/synthetic/SyntheticCaptureBackend.h"

#include <algorithm>
#include <thread>

namespace zelvo::test {

class ScriptedCaptureBackend::Source final : public CaptureSource {
public:
    Source(ScriptedCaptureBackend& owner, StreamOutputType type, ContentFilter::Kind kind, uint32_t windowID,
           SourceSink& sink)
        : owner_(owner), type_(type), kind_(kind), windowID_(windowID), sink_(sink) {}
    ~Source() override { owner_.remove(this); }

    void start() override {
        if (type_ == StreamOutputType::screen && kind_ == ContentFilter::Kind::display && owner_.startError) {
            throw *owner_.startError;
        }
        std::scoped_lock lock(owner_.mutex_);
        owner_.running_.push_back(this);
    }
    void stop() override {
        if (owner_.whileStopping) {
            owner_.whileStopping();
        }
        owner_.remove(this);
    }
    void update(const StreamConfiguration& configuration) override {
        std::scoped_lock lock(owner_.mutex_);
        owner_.updates_.push_back(configuration);
    }

    ScriptedCaptureBackend& owner_;
    const StreamOutputType type_;
    const ContentFilter::Kind kind_;
    const uint32_t windowID_;
    SourceSink& sink_;
};

ShareableContent ScriptedCaptureBackend::shareableContent(double) {
    ShareableContent content;
    content.displays.push_back(SyntheticCaptureBackend::display(640, 360));
    return content;
}

std::unique_ptr<CaptureSource> ScriptedCaptureBackend::makeScreenSource(const ContentFilter& filter,
                                                                        const StreamConfiguration& configuration,
                                                                        SourceSink& sink) {
    std::scoped_lock lock(mutex_);
    made_.push_back({StreamOutputType::screen, filter.kind(), filter.window().windowID, configuration});
    return std::make_unique<Source>(*this, StreamOutputType::screen, filter.kind(), filter.window().windowID, sink);
}

std::unique_ptr<CaptureSource> ScriptedCaptureBackend::makeSoundSource(StreamOutputType type,
                                                                       const StreamConfiguration& configuration,
                                                                       SourceSink& sink) {
    std::scoped_lock lock(mutex_);
    made_.push_back({type, ContentFilter::Kind::display, 0, configuration});
    return std::make_unique<Source>(*this, type, ContentFilter::Kind::display, 0, sink);
}

bool ScriptedCaptureBackend::deliver(StreamOutputType type, const SampleBuffer& sample, uint32_t windowID) {
    std::scoped_lock lock(mutex_);
    for (Source* source : running_) {
        const bool window = source->kind_ == ContentFilter::Kind::window;
        if (source->type_ == type && (windowID == 0 ? !window : source->windowID_ == windowID)) {
            source->sink_.deliver(type, sample);
            return true;
        }
    }
    return false;
}

bool ScriptedCaptureBackend::fail(const Error& error) {
    SourceSink* sink = nullptr;
    {
        std::scoped_lock lock(mutex_);
        for (Source* source : running_) {
            if (source->type_ == StreamOutputType::screen && source->kind_ == ContentFilter::Kind::display) {
                sink = &source->sink_;
            }
        }
    }
    if (sink == nullptr) {
        return false;
    }
    sink->fail(error);
    return true;
}

std::vector<ScriptedCaptureBackend::Made> ScriptedCaptureBackend::made() const {
    std::scoped_lock lock(mutex_);
    return made_;
}

std::vector<StreamConfiguration> ScriptedCaptureBackend::updates() const {
    std::scoped_lock lock(mutex_);
    return updates_;
}

void ScriptedCaptureBackend::remove(Source* source) {
    std::scoped_lock lock(mutex_);
    std::erase(running_, source);
}

// ---- fake writer

std::vector<double> FakeWriterState::Track::times() const {
    std::scoped_lock lock(mutex);
    std::vector<double> out;
    for (const SampleBuffer& s : appended) {
        out.push_back(s.presentationTime().seconds());
    }
    return out;
}

size_t FakeWriterState::Track::count() const {
    std::scoped_lock lock(mutex);
    return appended.size();
}

std::shared_ptr<FakeWriterState::Track> FakeWriterState::track(size_t index) const {
    std::scoped_lock lock(mutex);
    return index < tracks.size() ? tracks[index] : nullptr;
}

void FakeWriterState::fail(const Error& failure) {
    {
        std::scoped_lock lock(mutex);
        error = failure;
    }
    status = RecordingWriter::Status::failed;
}

namespace {

class FakeTrack final : public RecordingTrack {
public:
    FakeTrack(std::shared_ptr<FakeWriterState> state, std::shared_ptr<FakeWriterState::Track> track)
        : state_(std::move(state)), track_(std::move(track)) {}

    bool isReadyForMoreMediaData() const override {
        if (track_->finished || state_->status != RecordingWriter::Status::writing) {
            return false;
        }
        if (track_->ready) {
            return true;
        }
        std::scoped_lock lock(track_->mutex);
        if (!track_->room && track_->roomEvery > 0 && ++track_->refusals % track_->roomEvery == 0) {
            track_->room = true;
        }
        return track_->room;
    }
    bool append(const SampleBuffer& sample) override {
        if (!isReadyForMoreMediaData() || sample.mediaType() != track_->type) {
            return false;
        }
        std::scoped_lock lock(track_->mutex);
        track_->appended.push_back(sample);
        track_->room = false;
        return true;
    }
    void markAsFinished() override { track_->finished = true; }

private:
    std::shared_ptr<FakeWriterState> state_;
    std::shared_ptr<FakeWriterState::Track> track_;
};

class FakeWriter final : public RecordingWriter {
public:
    FakeWriter(std::shared_ptr<FakeWriterState> state, std::filesystem::path url) : state_(std::move(state)) {
        std::scoped_lock lock(state_->mutex);
        state_->url = std::move(url);
    }
    ~FakeWriter() override {
        if (finisher_.joinable()) {
            finisher_.join();
        }
    }

    std::filesystem::path outputURL() const override {
        std::scoped_lock lock(state_->mutex);
        return state_->url;
    }
    void setOutputURL(const std::filesystem::path& url) override {
        std::scoped_lock lock(state_->mutex);
        state_->url = url;
    }
    bool prepare() override {
        ++state_->prepared;
        return true;
    }
    std::shared_ptr<RecordingTrack> addVideo(const VideoSettings&) override {
        return state_->refuseVideo ? nullptr : add(MediaType::video);
    }
    std::shared_ptr<RecordingTrack> addAudio(const AudioSettings&) override {
        return state_->refuseAudio ? nullptr : add(MediaType::audio);
    }
    bool startWriting() override {
        if (state_->failStart) {
            state_->fail(Error("prueba", 7, "disco lleno"));
            return false;
        }
        state_->status = Status::writing;
        return true;
    }
    void startSession(MediaTime sourceTime) override {
        std::scoped_lock lock(state_->mutex);
        state_->sessionStart = sourceTime;
    }
    void flushFragment() override { ++state_->flushes; }
    Status status() const override { return state_->status; }
    MaybeError error() const override {
        std::scoped_lock lock(state_->mutex);
        return state_->error;
    }
    void finishWriting(std::function<void()> completion) override {
        finisher_ = std::thread([state = state_, completion = std::move(completion)] {
            if (state->status == Status::writing) {
                state->status = Status::completed;
            }
            completion();
        });
    }
    void cancelWriting() override {
        if (state_->status == Status::writing || state_->status == Status::unknown) {
            state_->status = Status::cancelled;
        }
    }
    double keptSeconds() const override { return state_->keptSeconds; }

private:
    std::shared_ptr<RecordingTrack> add(MediaType type) {
        auto track = std::make_shared<FakeWriterState::Track>();
        track->type = type;
        {
            std::scoped_lock lock(state_->mutex);
            state_->tracks.push_back(track);
        }
        return std::make_shared<FakeTrack>(state_, track);
    }

    std::shared_ptr<FakeWriterState> state_;
    std::thread finisher_;
};

} // namespace

RecordingWriter::Factory fakeWriterFactory(std::shared_ptr<FakeWriterState> state) {
    return [state](const std::filesystem::path& url) -> std::unique_ptr<RecordingWriter> {
        return std::make_unique<FakeWriter>(state, url);
    };
}

SampleBuffer screenFrame(double seconds, FrameStatus status, int width, int height) {
    auto pixels = PixelBuffer::allocate(width, height, PixelFormat::bgra);
    std::fill_n(pixels->data(), static_cast<size_t>(pixels->stride()) * height, uint8_t{0x80});
    FrameInfo info;
    info.status = status;
    return SampleBuffer(pixels, SampleTiming{MediaTime(1, 30), MediaTime::fromSeconds(seconds), MediaTime::invalid()},
                        info);
}

SampleBuffer soundBuffer(double seconds, int frames, float value) {
    std::vector<float> samples(static_cast<size_t>(frames) * 2, value);
    auto audio = std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(samples, 2, 48000));
    return SampleBuffer(AudioBufferRef(audio),
                        SampleTiming{MediaTime(frames, 48000), MediaTime::fromSeconds(seconds), MediaTime::invalid()});
}

ContentFilter displayFilter(int width, int height) {
    return ContentFilter(SyntheticCaptureBackend::display(width, height), std::vector<CaptureWindow>{});
}

} // namespace zelvo::test
