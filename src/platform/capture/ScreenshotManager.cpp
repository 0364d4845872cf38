#include "platform/capture/ScreenshotManager.h"

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureTasks.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zelvo {

namespace {

// Keeps the first complete picture a source delivers, or its failure. Called on the source's thread.
class FirstPicture : public SourceSink {
public:
    void deliver(StreamOutputType type, const SampleBuffer& sample) override {
        if (type != StreamOutputType::screen || sample.frameStatus() != FrameStatus::complete ||
            !sample.pixelBuffer()) {
            return;
        }
        std::scoped_lock lock(mutex_);
        if (!picture_) {
            picture_ = sample.pixelBuffer();
            ready_.notify_all();
        }
    }

    void fail(const Error& error) override {
        std::scoped_lock lock(mutex_);
        error_ = error;
        ready_.notify_all();
    }

    PixelBufferRef wait(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [this] { return picture_ || error_; });
        if (error_) {
            throw *error_;
        }
        return picture_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    PixelBufferRef picture_;
    std::optional<Error> error_;
};

} // namespace

QFuture<PixelBufferRef> ScreenshotManager::captureImage(const ContentFilter& filter,
                                                        const StreamConfiguration& configuration) {
    return capture_detail::runReportingErrors([filter, configuration] {
        FirstPicture first;
        const auto source = CaptureBackend::current()->makeScreenSource(filter, configuration, first);
        source->start();
        PixelBufferRef picture;
        try {
            // Seconds on a busy two-core machine, where the first grab waits its turn with everything else.
            picture = first.wait(std::chrono::seconds(15));
        } catch (...) {
            source->stop();
            throw;
        }
        source->stop();
        if (!picture) {
            throw CaptureError::startFailed("no llegó ninguna imagen de la pantalla.");
        }
        return picture;
    });
}

} // namespace zelvo
