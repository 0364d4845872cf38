#pragma once

#include "platform/capture/ContentFilter.h"
#include "platform/capture/ShareableContent.h"
#include "platform/capture/StreamConfiguration.h"
#include "platform/core/Error.h"
#include "platform/media/SampleBuffer.h"

#include <memory>

namespace zelvo {

enum class StreamOutputType { screen, audio, microphone };

// Where a running source hands its samples and its failure. Both may be called on the source's own
// thread; the stream routes them on.
class SourceSink {
public:
    virtual ~SourceSink() = default;
    virtual void deliver(StreamOutputType type, const SampleBuffer& sample) = 0;
    // The source cannot go on; the stream stops every source and tells its delegate.
    virtual void fail(const Error& error) = 0;
};

// One producer of samples inside a stream (the picture, system sound or a microphone). start and stop
// block until done and are called from one control thread at a time; after stop returns the source
// calls its sink no more.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Throws zelvo::Error when the source cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
    // A picture source adopts a new size, rate, format or cursor setting; sound sources ignore it.
    virtual void update(const StreamConfiguration& configuration) { (void)configuration; }
};

// The one place that decides what captures: the X11 + PulseAudio backend unless a test or the start-up
// code installs another. Implementations are thread-safe.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // Blocking; throws zelvo::Error. scale is the pixels per point of the screens (from Qt).
    virtual ShareableContent shareableContent(double scale) = 0;
    virtual std::unique_ptr<CaptureSource> makeScreenSource(const ContentFilter& filter,
                                                            const StreamConfiguration& configuration,
                                                            SourceSink& sink) = 0;
    // type is audio (system sound) or microphone.
    virtual std::unique_ptr<CaptureSource>
    makeSoundSource(StreamOutputType type, const StreamConfiguration& configuration, SourceSink& sink) = 0;

    static std::shared_ptr<CaptureBackend> current();
    // Installs the backend streams and content queries use from now on; nullptr restores the system one.
    static void setCurrent(std::shared_ptr<CaptureBackend> backend);
};

} // namespace zelvo
