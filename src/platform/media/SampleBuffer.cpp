#include "platform/media/SampleBuffer.h"

namespace zelvo {

SampleBuffer::SampleBuffer(PixelBufferRef pixels, SampleTiming timing, std::optional<FrameInfo> attachments)
    : pixels_(std::move(pixels)), timing_(timing), attachments_(std::move(attachments)) {}

SampleBuffer::SampleBuffer(AudioBufferRef audio, SampleTiming timing) : audio_(std::move(audio)), timing_(timing) {}

MediaType SampleBuffer::mediaType() const {
    if (pixels_) {
        return MediaType::video;
    }
    return audio_ ? MediaType::audio : MediaType::none;
}

int64_t SampleBuffer::numSamples() const {
    if (pixels_) {
        return 1;
    }
    return audio_ ? audio_->frameCount() : 0;
}

std::optional<FrameStatus> SampleBuffer::frameStatus() const {
    return attachments_ ? attachments_->status : std::nullopt;
}

SampleBuffer SampleBuffer::withTiming(const SampleTiming& timing) const {
    SampleBuffer copy = *this;
    copy.timing_ = timing;
    return copy;
}

SampleBuffer SampleBuffer::withAttachments(std::optional<FrameInfo> attachments) const {
    SampleBuffer copy = *this;
    copy.attachments_ = std::move(attachments);
    return copy;
}

std::optional<SampleBuffer> SampleBuffer::retimedBy(MediaTime offset) const {
    if (!isValid() || !offset.isValid() || !timing_.presentationTime.isValid()) {
        return std::nullopt;
    }
    if (offset == MediaTime::zero()) {
        return *this;
    }
    SampleTiming timing = timing_;
    timing.presentationTime = timing.presentationTime - offset;
    if (timing.decodeTime.isValid()) {
        timing.decodeTime = timing.decodeTime - offset;
    }
    return withTiming(timing);
}

std::optional<SampleBuffer> SampleBuffer::retimedTo(MediaTime time) const {
    if (!isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return withTiming({MediaTime::invalid(), time, MediaTime::invalid()});
}

} // namespace zelvo
