#pragma once

#include "platform/core/MediaTime.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/PixelBuffer.h"

#include <QRectF>

#include <optional>

namespace zelvo {

// The capture's verdict on one screen frame. Only complete frames carry a new picture; idle
// frames repeat the last one (nothing changed on screen). Raw values are stable.
enum class FrameStatus : int { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

// What the capture attaches to a screen frame. A missing status counts as not complete.
struct FrameInfo {
    std::optional<FrameStatus> status;
    QRectF contentRect;        // pixels of the captured content inside the frame
    double contentScale = 1.0; // content pixels per frame pixel
    double scaleFactor = 1.0;  // pixels per point of the captured display or window

    bool operator==(const FrameInfo&) const = default;
};

// Timing of one sample buffer. An audio buffer's times are those of its first frame.
struct SampleTiming {
    MediaTime duration;
    MediaTime presentationTime;
    MediaTime decodeTime;

    bool operator==(const SampleTiming&) const = default;
};

enum class MediaType { none, video, audio };

// A picture or a run of sound with its timing and attachments. A small value: copies share the
// pixel or audio data, never duplicate it. Immutable; any thread.
class SampleBuffer {
public:
    // An invalid buffer: no media.
    SampleBuffer() = default;
    SampleBuffer(PixelBufferRef pixels, SampleTiming timing, std::optional<FrameInfo> attachments = std::nullopt);
    SampleBuffer(AudioBufferRef audio, SampleTiming timing);

    bool isValid() const { return pixels_ || audio_; }
    MediaType mediaType() const;

    const SampleTiming& timing() const { return timing_; }
    MediaTime presentationTime() const { return timing_.presentationTime; }
    MediaTime duration() const { return timing_.duration; }
    MediaTime decodeTime() const { return timing_.decodeTime; }
    // 1 for a picture, the frame count for sound, 0 when invalid.
    int64_t numSamples() const;

    const std::optional<FrameInfo>& attachments() const { return attachments_; }
    // The frame status attachment, if any.
    std::optional<FrameStatus> frameStatus() const;

    const PixelBufferRef& pixelBuffer() const { return pixels_; }
    const AudioBufferRef& audioBuffer() const { return audio_; }

    // The same media and attachments with other timing.
    SampleBuffer withTiming(const SampleTiming& timing) const;
    SampleBuffer withAttachments(std::optional<FrameInfo> attachments) const;

    // Shifted back by `offset`: presentation time and (when valid) decode time minus offset, the
    // duration kept. A zero offset gives the buffer itself; an invalid buffer or offset, none.
    std::optional<SampleBuffer> retimedBy(MediaTime offset) const;
    // Placed at `time` alone: duration and decode time invalid. None for an invalid buffer or time.
    std::optional<SampleBuffer> retimedTo(MediaTime time) const;

private:
    PixelBufferRef pixels_;
    AudioBufferRef audio_;
    SampleTiming timing_;
    std::optional<FrameInfo> attachments_;
};

} // namespace zelvo
