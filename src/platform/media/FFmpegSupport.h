#pragma once

#include "platform/core/Error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

// RAII owners and error helpers for the FFmpeg handles of this folder. Included only by .cpp files
// of platform/media, so nothing above the platform layer sees FFmpeg.
namespace zelvo::ff {

inline constexpr const char* kErrorDomain = "zelvo.media";

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;

// An output context with its file: closes the file and frees the context.
struct OutputDeleter {
    void operator()(AVFormatContext* c) const {
        if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&c->pb);
        }
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

inline std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// An Error whose description is the Spanish summary followed by FFmpeg's own reason.
inline Error error(int code, const std::string& summary, int ffmpegCode = 0) {
    return Error(kErrorDomain, code, ffmpegCode != 0 ? summary + " (" + errorText(ffmpegCode) + ")" : summary);
}

inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

// FFmpeg reports only errors on stderr (its encoders are chatty otherwise). Idempotent, thread-safe.
void quietLogs();

// Opens a media file for reading with its stream information; throws Error.
InputPtr openInput(const std::string& path);

// How every recording's picture is encoded. A trim encodes its new pictures with the same settings,
// so that they carry the same parameter sets as the pictures it copies.
struct H264Settings {
    int width = 0;
    int height = 0;
    int frameRate = 30; // expected; the time stamps themselves may vary
    int64_t bitRate = 0;
    int keyFrameInterval = 60;
    bool frameReordering = false;
    AVRational timeBase{1, 90000};
    AVPixelFormat pixelFormat = AV_PIX_FMT_NV12;
    int level = 0; // level_idc (31 for 3.1); 0 lets the encoder pick it from size, rate and bit rate
};

// Sets up `c` (allocated for libx264) with those settings and opens it; FFmpeg's error code, or 0.
int openH264Encoder(AVCodecContext* c, const H264Settings& settings, bool globalHeader);

} // namespace zelvo::ff
