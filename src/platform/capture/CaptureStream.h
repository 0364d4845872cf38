#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/ContentFilter.h"
#include "platform/capture/StreamConfiguration.h"
#include "platform/core/Error.h"
#include "platform/core/SerialQueue.h"
#include "platform/media/SampleBuffer.h"

#include <QFuture>

#include <memory>

namespace zelvo {

class CaptureStream;

// Receives the samples of one or more streams. Called on the queue given when the output was added.
class StreamOutput {
public:
    virtual ~StreamOutput() = default;
    // stream names the delivering stream (its identity; it may be stopped by then).
    virtual void didOutputSampleBuffer(CaptureStream* stream, const SampleBuffer& sampleBuffer,
                                       StreamOutputType type) = 0;
};

// Told when a stream stops by itself because of an error (display lost, window gone, sound server
// gone). Called once, on a capture thread.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void didStopWithError(CaptureStream* stream, const Error& error) = 0;
};

// One capture of a display or a window, with system sound and a microphone when configured.
// Screen frames are BGRA premultiplied (or NV12) pictures stamped on HostClock, with a FrameInfo
// whose status is complete only when the picture changed and idle (repeating the last picture)
// otherwise. Sound arrives as float32 interleaved buffers stamped on HostClock.
//
// Thread-safe: every member may be called from any thread. startCapture, stopCapture and
// updateConfiguration do their work on capture's own control threads and return a QFuture that finishes when
// it is done and throws zelvo::Error on failure: co_await it in a QCoro task on the GUI thread, or
// waitForFinished() on a pool thread. Outputs and the delegate are held weakly; a queue given to
// addStreamOutput must outlive the stream (destroying the stream stops it and waits for that).
class CaptureStream {
public:
    CaptureStream(ContentFilter filter, StreamConfiguration configuration,
                  std::weak_ptr<StreamDelegate> delegate = {});
    // Sound alone (system sound, a microphone): a screen output is refused.
    explicit CaptureStream(StreamConfiguration configuration, std::weak_ptr<StreamDelegate> delegate = {});
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Before start only; throws zelvo::Error (invalidOutput) when the same output and type is added
    // twice, the stream already runs, or a sound stream is given a screen output.
    void addStreamOutput(std::weak_ptr<StreamOutput> output, StreamOutputType type, SerialQueue& queue);

    QFuture<void> startCapture();
    QFuture<void> stopCapture();
    // While running, the picture adopts the new size, rate, format and cursor setting from its next frame.
    QFuture<void> updateConfiguration(StreamConfiguration configuration);

    const ContentFilter& filter() const;
    StreamConfiguration configuration() const;
    bool isRunning() const;

private:
    class Core;
    std::shared_ptr<Core> core_;
};

} // namespace zelvo
