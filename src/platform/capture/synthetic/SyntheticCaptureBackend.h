#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/core/Error.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

// A capture backend that makes up its content, for tests: generated pictures (a pattern, a rate and a
// cycle of frame statuses) and generated sine tones. Install it with CaptureBackend::setCurrent.
// Thread-safe; each source runs on its own "zelvo.capture.synthetic" queue.
class SyntheticCaptureBackend final : public CaptureBackend {
public:
    enum class Pattern {
        bars,  // colour bars that shift by one bar width every complete frame
        solid, // `color` everywhere
    };

    struct Options {
        // What shareableContent() returns; an error makes it throw instead.
        ShareableContent content;
        std::optional<Error> contentError;

        Pattern pattern = Pattern::bars;
        uint32_t color = 0xFF3366CCu; // BGRA word, premultiplied
        // Frames per second; 0 follows the stream's minimum frame interval.
        double framesPerSecond = 0;
        // Statuses of the successive frames, repeated; idle frames repeat the last picture.
        std::vector<FrameStatus> statuses{FrameStatus::complete};

        // Sine tones (Hz) for system sound and for the microphone.
        double audioFrequency = 440;
        double microphoneFrequency = 1000;
        double amplitude = 0.25;

        // A picture source refuses to start with this error.
        std::optional<Error> startError;
        // A running picture source fails with this error after failAfterSeconds.
        std::optional<Error> failure;
        double failAfterSeconds = 0.2;
    };

    SyntheticCaptureBackend();
    explicit SyntheticCaptureBackend(Options options);

    // A display of the given pixel size at scale 1, with id 1, for Options::content.
    static CaptureDisplay display(int width, int height, uint32_t displayID = 1);

    ShareableContent shareableContent(double scale) override;
    std::unique_ptr<CaptureSource> makeScreenSource(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration,
                                                    SourceSink& sink) override;
    std::unique_ptr<CaptureSource> makeSoundSource(StreamOutputType type,
                                                   const StreamConfiguration& configuration,
                                                   SourceSink& sink) override;

    // The colour of the pixel (x, y) of the n-th complete picture of the bars pattern, for checks.
    static uint32_t barsPixel(int x, int width, int64_t pictureIndex);

private:
    const Options options_;
};

} // namespace zelvo
