#pragma once

#include "platform/capture/CaptureStream.h"
#include "platform/core/SerialQueue.h"

#include <QCoreApplication>
#include <QFuture>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvo::test {

// A stream output that hands each sample to a check on arrival (so no picture is held longer than
// the check) and counts what it saw. The check runs on the queue the output was added with.
class SampleProbe : public StreamOutput {
public:
    using Check = std::function<void(const SampleBuffer&, StreamOutputType)>;

    explicit SampleProbe(Check check = {}) : check_(std::move(check)) {}

    void didOutputSampleBuffer(CaptureStream* stream, const SampleBuffer& sample,
                               StreamOutputType type) override {
        lastStream = stream;
        if (queue != nullptr && !queue->isCurrent()) {
            wrongQueue = true;
        }
        if (type == StreamOutputType::screen) {
            (sample.frameStatus() == FrameStatus::complete ? complete : idle)++;
        } else {
            ++sound;
        }
        if (check_) {
            check_(sample, type);
        }
    }

    SerialQueue* queue = nullptr;
    std::atomic<CaptureStream*> lastStream{nullptr};
    std::atomic<bool> wrongQueue{false};
    std::atomic<int> complete{0};
    std::atomic<int> idle{0};
    std::atomic<int> sound{0};

private:
    Check check_;
};

// Records the error a stream stopped with.
class StopProbe : public StreamDelegate {
public:
    void didStopWithError(CaptureStream* stream, const Error& error) override {
        std::scoped_lock lock(mutex);
        stoppedStream = stream;
        this->error = error;
    }
    std::optional<Error> stoppedError() {
        std::scoped_lock lock(mutex);
        return error;
    }

    std::mutex mutex;
    CaptureStream* stoppedStream = nullptr;
    std::optional<Error> error;
};

// Waits for a future while the GUI event loop runs; rethrows its error.
template <class T> T await(QFuture<T> future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

} // namespace zelvo::test
