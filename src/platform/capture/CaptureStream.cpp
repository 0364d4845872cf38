#include "platform/capture/CaptureStream.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureTasks.h"
#include "platform/core/HookLog.h"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <mutex>
#include <vector>

namespace zelvo {

// Shared by the stream and the work it runs on the control threads, so a failure reported after the stream
// is gone finds live state. mutex_ guards the fields that deliveries read (taken briefly, never around
// a source call); control_ serialises start, stop, update and failure handling, in that order of
// taking: control_ first, then mutex_.
class CaptureStream::Core : public SourceSink, public std::enable_shared_from_this<Core> {
public:
    enum class State { idle, running, stopped };

    struct Output {
        std::weak_ptr<StreamOutput> output;
        StreamOutputType type;
        SerialQueue* queue;
    };

    Core(CaptureStream* owner, std::optional<ContentFilter> filter, StreamConfiguration configuration,
         std::weak_ptr<StreamDelegate> delegate)
        : owner_(owner), hasPicture_(filter.has_value()),
          filter_(filter ? std::move(*filter) : ContentFilter(CaptureDisplay{}, std::vector<CaptureWindow>{})),
          delegate_(std::move(delegate)), configuration_(std::move(configuration)) {}

    const ContentFilter& filter() const { return filter_; }

    StreamConfiguration configuration() const {
        std::scoped_lock lock(mutex_);
        return configuration_;
    }

    bool isRunning() const {
        std::scoped_lock lock(mutex_);
        return state_ == State::running;
    }

    void addOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type, SerialQueue& queue) {
        std::scoped_lock lock(mutex_);
        if (state_ == State::running) {
            throw CaptureError::make(CaptureError::invalidOutput,
                                     "No se puede añadir una salida a una captura en marcha.");
        }
        const auto raw = output.lock();
        const bool twice = std::ranges::any_of(outputs_, [&](const Output& o) {
            return o.type == type && !o.output.owner_before(output) && !output.owner_before(o.output);
        });
        if (!raw || twice || (type == StreamOutputType::screen && !hasPicture_)) {
            throw CaptureError::make(CaptureError::invalidOutput, "Salida de captura no válida o repetida.");
        }
        outputs_.push_back({std::move(output), type, &queue});
    }

    void start() {
        std::scoped_lock control(control_);
        StreamConfiguration configuration;
        std::vector<StreamOutputType> types;
        {
            std::scoped_lock lock(mutex_);
            if (state_ == State::running) {
                throw CaptureError::make(CaptureError::alreadyStarted, "La captura ya está en marcha.");
            }
            if (owner_ == nullptr) {
                throw CaptureError::make(CaptureError::notStarted, "La captura ya no existe.");
            }
            configuration = configuration_;
            for (const Output& o : outputs_) {
                types.push_back(o.type);
            }
        }
        const auto wanted = [&](StreamOutputType type) {
            return std::ranges::find(types, type) != types.end();
        };
        const auto backend = CaptureBackend::current();
        // Sound first: connecting to the sound server can take a while, and a recording's file begins
        // with its first picture, which should find the sound already running.
        std::vector<std::unique_ptr<CaptureSource>> sounds;
        if (configuration.capturesAudio && wanted(StreamOutputType::audio)) {
            sounds.push_back(backend->makeSoundSource(StreamOutputType::audio, configuration, *this));
        }
        if (configuration.captureMicrophone && wanted(StreamOutputType::microphone)) {
            sounds.push_back(backend->makeSoundSource(StreamOutputType::microphone, configuration, *this));
        }
        std::unique_ptr<CaptureSource> picture;
        if (hasPicture_ && wanted(StreamOutputType::screen)) {
            picture = backend->makeScreenSource(filter_, configuration, *this);
        }
        {
            std::scoped_lock lock(mutex_);
            state_ = State::running;
            failed_ = false;
        }
        std::vector<std::unique_ptr<CaptureSource>> started;
        const auto unwind = [&] {
            for (const auto& source : started) {
                source->stop();
            }
            std::scoped_lock lock(mutex_);
            state_ = State::stopped;
        };
        // Each sound source waits for its first sound: they start side by side.
        std::vector<std::future<void>> starting;
        for (const auto& sound : sounds) {
            starting.push_back(std::async(std::launch::async, [source = sound.get()] { source->start(); }));
        }
        std::exception_ptr failure;
        for (size_t i = 0; i < sounds.size(); ++i) {
            try {
                starting[i].get();
                started.push_back(std::move(sounds[i]));
            } catch (...) {
                failure = failure ? failure : std::current_exception();
            }
        }
        if (failure) {
            unwind();
            std::rethrow_exception(failure);
        }
        if (picture) {
            try {
                picture->start();
            } catch (...) {
                unwind();
                throw;
            }
            started.push_back(std::move(picture));
        }
        HookLog::note(hasPicture_ ? "imagen en marcha" : "sonido en marcha");
        sources_ = std::move(started);
    }

    void stop() {
        std::scoped_lock control(control_);
        {
            std::scoped_lock lock(mutex_);
            if (state_ != State::running) {
                throw CaptureError::make(CaptureError::notStarted, "La captura no está en marcha.");
            }
        }
        stopSources();
    }

    void update(const StreamConfiguration& configuration) {
        std::scoped_lock control(control_);
        {
            std::scoped_lock lock(mutex_);
            configuration_ = configuration;
        }
        for (const auto& source : sources_) {
            source->update(configuration);
        }
    }

    // Called by the destructor of the stream: stops without telling anybody.
    void shutDown() {
        std::scoped_lock control(control_);
        {
            std::scoped_lock lock(mutex_);
            owner_ = nullptr;
        }
        stopSources();
    }

    void deliver(StreamOutputType type, const SampleBuffer& sample) override {
        std::vector<Output> targets;
        CaptureStream* owner = nullptr;
        {
            std::scoped_lock lock(mutex_);
            if (state_ != State::running || owner_ == nullptr) {
                return;
            }
            owner = owner_;
            for (const Output& o : outputs_) {
                if (o.type == type) {
                    targets.push_back(o);
                }
            }
        }
        for (const Output& o : targets) {
            o.queue->async([output = o.output, owner, sample, type] {
                if (const auto strong = output.lock()) {
                    strong->didOutputSampleBuffer(owner, sample, type);
                }
            });
        }
    }

    void fail(const Error& error) override {
        {
            std::scoped_lock lock(mutex_);
            if (state_ != State::running || failed_) {
                return;
            }
            failed_ = true;
        }
        // The failing source may be the caller: stop everything from another thread.
        capture_detail::runReportingErrors(
            [self = shared_from_this(), error] { self->handleFailure(error); });
    }

private:
    void handleFailure(const Error& error) {
        CaptureStream* owner = nullptr;
        {
            std::scoped_lock control(control_);
            {
                std::scoped_lock lock(mutex_);
                if (state_ != State::running) {
                    return;
                }
                owner = owner_;
            }
            stopSources();
        }
        if (owner == nullptr) {
            return;
        }
        if (const auto delegate = delegate_.lock()) {
            delegate->didStopWithError(owner, error);
        }
    }

    // With control_ held.
    void stopSources() {
        // In the reverse order of starting: the sound stops after the picture, so a recording's sound
        // reaches its last picture.
        for (auto source = sources_.rbegin(); source != sources_.rend(); ++source) {
            (*source)->stop();
        }
        sources_.clear();
        std::scoped_lock lock(mutex_);
        state_ = State::stopped;
    }

    CaptureStream* owner_;
    const bool hasPicture_;
    const ContentFilter filter_;
    const std::weak_ptr<StreamDelegate> delegate_;

    mutable std::mutex mutex_;
    StreamConfiguration configuration_;
    std::vector<Output> outputs_;
    State state_ = State::idle;
    bool failed_ = false;

    std::mutex control_;
    std::vector<std::unique_ptr<CaptureSource>> sources_;
};

CaptureStream::CaptureStream(ContentFilter filter, StreamConfiguration configuration,
                             std::weak_ptr<StreamDelegate> delegate)
    : core_(std::make_shared<Core>(this, std::move(filter), std::move(configuration), std::move(delegate))) {}

CaptureStream::CaptureStream(StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate)
    : core_(std::make_shared<Core>(this, std::nullopt, std::move(configuration), std::move(delegate))) {}

CaptureStream::~CaptureStream() {
    core_->shutDown();
}

void CaptureStream::addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type,
                                    SerialQueue& queue) {
    core_->addOutput(std::move(output), type, queue);
}

QFuture<void> CaptureStream::startCapture() {
    return capture_detail::runReportingErrors([core = core_] { core->start(); });
}

QFuture<void> CaptureStream::stopCapture() {
    return capture_detail::runReportingErrors([core = core_] { core->stop(); });
}

QFuture<void> CaptureStream::updateConfiguration(StreamConfiguration configuration) {
    return capture_detail::runReportingErrors(
        [core = core_, configuration = std::move(configuration)] { core->update(configuration); });
}

const ContentFilter& CaptureStream::filter() const {
    return core_->filter();
}

StreamConfiguration CaptureStream::configuration() const {
    return core_->configuration();
}

bool CaptureStream::isRunning() const {
    return core_->isRunning();
}

} // namespace zelvo
