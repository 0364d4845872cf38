#include "platform/media/MediaInfo.h"

#include "platform/media/FFmpegSupport.h"

extern "C" {
#include <libavutil/display.h>
}

#include <QTransform>

#include <cmath>
#include <limits>

namespace zelvo::MediaInfo {

namespace {

// Converts a decoded frame to a QImage of the given size.
QImage toImage(const AVFrame* frame, QSize size) {
    ff::SwsPtr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     size.width(), size.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr));
    if (!scaler) {
        return {};
    }
    const int matrix = frame->colorspace == AVCOL_SPC_BT470BG || frame->colorspace == AVCOL_SPC_SMPTE170M
                           ? SWS_CS_ITU601
                           : SWS_CS_ITU709;
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_ITU709),
                             1, 0, 1 << 16, 1 << 16);
    QImage image(size, QImage::Format_ARGB32);
    if (image.isNull()) {
        return {};
    }
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    // Video carries no transparency.
    return image.convertToFormat(QImage::Format_RGB32);
}

QSize fitted(QSize frame, QSize box) {
    if (box.width() <= 0 || box.height() <= 0 || (frame.width() <= box.width() && frame.height() <= box.height())) {
        return frame;
    }
    const double scale = std::min(static_cast<double>(box.width()) / frame.width(),
                                  static_cast<double>(box.height()) / frame.height());
    return QSize(std::max(1, static_cast<int>(std::lround(frame.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(frame.height() * scale))));
}

} // namespace

std::optional<double> duration(const std::filesystem::path& file) {
    try {
        const ff::InputPtr input = ff::openInput(file.string());
        if (input->duration != AV_NOPTS_VALUE && input->duration > 0) {
            return static_cast<double>(input->duration) / AV_TIME_BASE;
        }
        double longest = 0;
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* s = input->streams[i];
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0) {
                longest = std::max(longest, static_cast<double>(s->duration) * av_q2d(s->time_base));
            }
        }
        return longest > 0 ? std::optional<double>(longest) : std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<TrackCounts> trackCounts(const std::filesystem::path& file) {
    try {
        const ff::InputPtr input = ff::openInput(file.string());
        TrackCounts counts;
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVMediaType type = input->streams[i]->codecpar->codec_type;
            counts.video += type == AVMEDIA_TYPE_VIDEO && !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC);
            counts.audio += type == AVMEDIA_TYPE_AUDIO;
        }
        return counts;
    } catch (const Error&) {
        return std::nullopt;
    }
}

QImage posterFrame(const std::filesystem::path& file, double seconds, QSize box, PosterFrame which) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return {};
    }
    ff::InputPtr input;
    try {
        input = ff::openInput(file.string());
    } catch (const Error&) {
        return {};
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || codec == nullptr) {
        return {};
    }
    AVStream* stream = input->streams[index];
    ff::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return {};
    }
    const bool keyFrame = which == PosterFrame::keyFrame;
    if (keyFrame) {
        decoder->thread_count = 1; // frame threads would hold the first frame back until each had a packet
    }
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return {};
    }
    const auto target = static_cast<int64_t>(std::llround(seconds / av_q2d(stream->time_base))) +
                        (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0);
    av_seek_frame(input.get(), index, target, AVSEEK_FLAG_BACKWARD);

    ff::FramePtr best = ff::makeFrame();
    ff::FramePtr frame = ff::makeFrame();
    ff::PacketPtr packet = ff::makePacket();
    bool haveBest = false;
    bool done = false;
    // Keeps the frame nearest to the target; decoding stops at the first frame at or past it.
    auto take = [&]() {
        while (!done) {
            const int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc < 0) {
                return;
            }
            const int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE || pts <= target || !haveBest) {
                av_frame_unref(best.get());
                av_frame_move_ref(best.get(), frame.get());
                haveBest = true;
                done = keyFrame || (pts != AV_NOPTS_VALUE && pts >= target);
                continue;
            }
            // pts is past the target: pick whichever of the two is closer.
            if (pts - target < target - best->best_effort_timestamp) {
                av_frame_unref(best.get());
                av_frame_move_ref(best.get(), frame.get());
            }
            av_frame_unref(frame.get());
            done = true;
        }
    };
    while (!done && av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
            take();
        }
        av_packet_unref(packet.get());
    }
    if (!done && avcodec_send_packet(decoder.get(), nullptr) >= 0) {
        take();
    }
    if (!haveBest) {
        return {};
    }

    double rotation = 0;
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        rotation = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (!std::isfinite(rotation)) {
            rotation = 0;
        }
    }
    const int quarterTurns = static_cast<int>(std::lround(rotation / 90.0)) & 3;
    QSize upright(best->width, best->height);
    if (quarterTurns % 2 == 1) {
        upright.transpose();
    }
    QSize size = fitted(upright, box);
    if (quarterTurns % 2 == 1) {
        size.transpose();
    }
    QImage image = toImage(best.get(), size);
    if (!image.isNull() && quarterTurns != 0) {
        image = image.transformed(QTransform().rotate(90.0 * quarterTurns));
    }
    return image;
}

} // namespace zelvo::MediaInfo
