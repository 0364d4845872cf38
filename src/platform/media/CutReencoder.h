#pragma once

#include "platform/media/FFmpegSupport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

// Makes the opening of a trimmed H.264 track: decodes the group of pictures that holds the cut from
// its key frame and encodes again what is on screen from the cut up to the next key frame. The
// picture shown at the cut may have started earlier (a still screen adds no frames); it becomes a key
// frame stamped exactly at the cut. The encoder is the recorder's own, with the source's size and
// timing, so the key frames copied after this stretch decode with the parameter sets the new pictures
// carry; when the sets differ anyway, each part carries its own in its first packet.
// Used by one thread at a time; throws zelvo::Error.
class CutReencoder {
public:
    // `stream` is the source's video track; `cut` and `end` are in its time base.
    CutReencoder(const AVStream* stream, int64_t cut, int64_t end);

    // The next packet in decoding order, from the key frame at or before the cut. Gives the new
    // packets that are ready, in the stream's time base, in the form the source's track stores
    // (length-prefixed), still stamped on the source's timeline.
    std::vector<ff::PacketPtr> decode(const AVPacket* packet);
    // Encodes what is left. `next` is where the following (copied) picture starts, or the end of the
    // kept span when nothing follows.
    std::vector<ff::PacketPtr> finish(int64_t next);

    // Parameter sets to put in front of the first copied key frame, in the track's stored form; empty
    // when the new pictures use the source's own.
    const std::vector<uint8_t>& sourceParameterSets() const { return sourceSets_; }

private:
    void receiveFrames(std::vector<ff::PacketPtr>& out);
    void take(ff::FramePtr frame, std::vector<ff::PacketPtr>& out);
    void encode(AVFrame* frame, int64_t pts, int64_t duration, std::vector<ff::PacketPtr>& out);
    void receivePackets(std::vector<ff::PacketPtr>& out);
    void openEncoder(const AVFrame* first);

    const AVStream* stream_;
    int64_t cut_;
    int64_t end_;
    int lengthSize_ = 4;
    ff::CodecContextPtr decoder_;
    ff::CodecContextPtr encoder_;
    // The last picture decoded, waiting for the next one to tell its duration.
    ff::FramePtr pending_;
    int64_t pendingPts_ = 0;
    bool encodedAny_ = false;
    // Duration of each picture sent to the encoder, by time stamp.
    std::map<int64_t, int64_t> durations_;
    std::vector<uint8_t> ownSets_;    // put in front of the first new packet when the sets differ
    std::vector<uint8_t> sourceSets_; // put in front of the first copied key frame then
};

} // namespace zelvo
