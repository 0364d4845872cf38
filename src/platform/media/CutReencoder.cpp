#include "platform/media/CutReencoder.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zelvo {

namespace {

using Nal = std::vector<uint8_t>;

// Used when the source does not say how fast its pictures were meant to come.
constexpr int kFallbackFrameRate = 30;
constexpr int kHighestFrameRate = 240;
constexpr int64_t kFallbackBitRate = 6'000'000;

void check(int rc, const char* what) {
    if (rc < 0) {
        throw ff::error(30, std::string("No se pudo recortar el video: ") + what + ".", rc);
    }
}

bool isAnnexB(const uint8_t* data, size_t size) {
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// The units of an Annex B stream (start codes), without their start codes.
std::vector<Nal> splitAnnexB(const uint8_t* data, size_t size) {
    std::vector<Nal> units;
    size_t i = 0;
    auto nextStart = [&](size_t from) {
        for (size_t k = from; k + 3 <= size; ++k) {
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) {
                return k;
            }
        }
        return size;
    };
    i = nextStart(0);
    while (i < size) {
        const size_t begin = i + 3;
        size_t finish = nextStart(begin);
        const size_t following = finish;
        while (finish > begin && data[finish - 1] == 0) {
            --finish; // the leading zero of a four-byte start code, or trailing padding
        }
        if (finish > begin) {
            units.emplace_back(data + begin, data + finish);
        }
        i = following;
    }
    return units;
}

// The sequence and picture parameter sets of a track's setup data, in either form the track may
// store: an avcC record or Annex B units.
std::vector<Nal> parameterSets(const uint8_t* data, size_t size, int* lengthSize) {
    std::vector<Nal> sets;
    if (data == nullptr || size == 0) {
        return sets;
    }
    if (isAnnexB(data, size)) {
        for (Nal& unit : splitAnnexB(data, size)) {
            const int type = unit[0] & 0x1f;
            if (type == 7 || type == 8) {
                sets.push_back(std::move(unit));
            }
        }
        return sets;
    }
    if (size < 7 || data[0] != 1) {
        return sets;
    }
    if (lengthSize != nullptr) {
        *lengthSize = (data[4] & 3) + 1;
    }
    size_t at = 5;
    for (int group = 0; group < 2 && at < size; ++group) {
        const int count = group == 0 ? (data[at] & 0x1f) : data[at];
        ++at;
        for (int n = 0; n < count && at + 2 <= size; ++n) {
            const size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
            at += 2;
            if (at + length > size) {
                return sets;
            }
            sets.emplace_back(data + at, data + at + length);
            at += length;
        }
    }
    return sets;
}

void appendPrefixed(std::vector<uint8_t>& to, const Nal& unit, int lengthSize) {
    for (int b = lengthSize - 1; b >= 0; --b) {
        to.push_back(static_cast<uint8_t>(unit.size() >> (8 * b)));
    }
    to.insert(to.end(), unit.begin(), unit.end());
}

std::vector<uint8_t> prefixed(const std::vector<Nal>& units, int lengthSize) {
    std::vector<uint8_t> bytes;
    for (const Nal& unit : units) {
        appendPrefixed(bytes, unit, lengthSize);
    }
    return bytes;
}

} // namespace

CutReencoder::CutReencoder(const AVStream* stream, int64_t cut, int64_t end) : stream_(stream), cut_(cut), end_(end) {
    const AVCodecParameters* par = stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (par->codec_id != AV_CODEC_ID_H264 || codec == nullptr) {
        throw ff::error(31, "No se pudo recortar el video: formato de imagen no admitido.");
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    check(avcodec_parameters_to_context(decoder_.get(), par), "decodificador");
    decoder_->pkt_timebase = stream->time_base;
    check(avcodec_open2(decoder_.get(), codec, nullptr), "decodificador");
}

std::vector<ff::PacketPtr> CutReencoder::decode(const AVPacket* packet) {
    std::vector<ff::PacketPtr> out;
    // A damaged picture is left out, as players do; the next ones still decode.
    if (avcodec_send_packet(decoder_.get(), packet) >= 0) {
        receiveFrames(out);
    }
    return out;
}

std::vector<ff::PacketPtr> CutReencoder::finish(int64_t next) {
    std::vector<ff::PacketPtr> out;
    avcodec_send_packet(decoder_.get(), nullptr);
    receiveFrames(out);
    if (pending_ && next > pendingPts_) {
        encode(pending_.get(), pendingPts_, next - pendingPts_, out);
    }
    pending_.reset();
    if (encoder_) {
        check(avcodec_send_frame(encoder_.get(), nullptr), "codificador");
        receivePackets(out);
    }
    return out;
}

void CutReencoder::receiveFrames(std::vector<ff::PacketPtr>& out) {
    for (;;) {
        ff::FramePtr frame = ff::makeFrame();
        const int rc = avcodec_receive_frame(decoder_.get(), frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            return;
        }
        check(rc, "decodificador");
        take(std::move(frame), out);
    }
}

// Keeps the latest picture at or before the cut, restamped to the cut, and each later one before the
// end; a picture is encoded once the next one tells how long it stays.
void CutReencoder::take(ff::FramePtr frame, std::vector<ff::PacketPtr>& out) {
    const int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || pts >= end_) {
        return;
    }
    if (pts <= cut_ || (!pending_ && !encodedAny_)) {
        pending_ = std::move(frame);
        pendingPts_ = cut_;
        return;
    }
    if (pending_) {
        encode(pending_.get(), pendingPts_, pts - pendingPts_, out);
    }
    pending_ = std::move(frame);
    pendingPts_ = pts;
}

void CutReencoder::encode(AVFrame* frame, int64_t pts, int64_t duration, std::vector<ff::PacketPtr>& out) {
    if (!encoder_) {
        openEncoder(frame);
    }
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE; // the encoder decides; its first picture is a key frame
    durations_[pts] = duration;
    check(avcodec_send_frame(encoder_.get(), frame), "codificador");
    encodedAny_ = true;
    receivePackets(out);
}

void CutReencoder::receivePackets(std::vector<ff::PacketPtr>& out) {
    for (;;) {
        ff::PacketPtr packet = ff::makePacket();
        const int rc = avcodec_receive_packet(encoder_.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            return;
        }
        check(rc, "codificador");
        if (const auto d = durations_.find(packet->pts); d != durations_.end()) {
            packet->duration = d->second;
        }
        // The encoder writes start codes; the track stores each unit behind its length.
        std::vector<uint8_t> bytes;
        if (!ownSets_.empty()) {
            bytes = std::move(ownSets_);
            ownSets_.clear();
        }
        if (isAnnexB(packet->data, static_cast<size_t>(packet->size))) {
            for (const Nal& unit : splitAnnexB(packet->data, static_cast<size_t>(packet->size))) {
                appendPrefixed(bytes, unit, lengthSize_);
            }
        } else {
            bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
        }
        ff::PacketPtr stored = ff::makePacket();
        check(av_new_packet(stored.get(), static_cast<int>(bytes.size())), "memoria");
        std::copy(bytes.begin(), bytes.end(), stored->data);
        check(av_packet_copy_props(stored.get(), packet.get()), "memoria");
        out.push_back(std::move(stored));
    }
}

void CutReencoder::openEncoder(const AVFrame* first) {
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (x264 == nullptr) {
        throw ff::error(30, "No se pudo recortar el video: falta el codificador H.264.");
    }
    encoder_.reset(avcodec_alloc_context3(x264));
    ff::H264Settings settings;
    settings.width = first->width;
    settings.height = first->height;
    settings.pixelFormat = static_cast<AVPixelFormat>(first->format);
    settings.timeBase = stream_->time_base;
    // The rate the source's stream announces (the recorder's own) sets the level, the timing info and
    // each picture's share of the bit rate. An encoder that ran with variable timing announces its
    // clock instead; then the pictures' average rate stands in.
    settings.frameRate = kFallbackFrameRate;
    for (const AVRational rate : {decoder_->framerate, stream_->avg_frame_rate, stream_->r_frame_rate}) {
        const double perSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        if (perSecond >= 1 && perSecond <= kHighestFrameRate) {
            settings.frameRate = static_cast<int>(std::lround(perSecond));
            break;
        }
    }
    settings.bitRate = stream_->codecpar->bit_rate > 0 ? stream_->codecpar->bit_rate : kFallbackBitRate;
    settings.keyFrameInterval = 2 * settings.frameRate;
    settings.frameReordering = false;
    // The bit rate the source was made for is not stored, and the level the encoder picks follows it.
    const AVCodecParameters* par = stream_->codecpar;
    if (par->extradata_size >= 4 && par->extradata[0] == 1) {
        settings.level = par->extradata[3];
    } else if (par->level > 0) {
        settings.level = par->level;
    }
    check(ff::openH264Encoder(encoder_.get(), settings, true), "codificador");

    const std::vector<Nal> source = parameterSets(par->extradata, static_cast<size_t>(par->extradata_size), &lengthSize_);
    const std::vector<Nal> own =
        parameterSets(encoder_->extradata, static_cast<size_t>(encoder_->extradata_size), nullptr);
    if (own != source) {
        ownSets_ = prefixed(own, lengthSize_);
        sourceSets_ = prefixed(source, lengthSize_);
    }
}

} // namespace zelvo
