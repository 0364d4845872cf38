#include "platform/media/FFmpegSupport.h"

#include "platform/core/RegularFile.h"

#include <algorithm>
#include <mutex>

namespace zelvo::ff {

namespace {

// x264 preset: the fastest one that keeps High-profile tools. On two cores of the build machine it
// encodes 1080p at 77 to 128 frames per second (noisy to ordinary screen content); "veryfast"
// falls to 41 on noisy content, too slow for 60 frames per second.
constexpr const char* kX264Preset = "superfast";

} // namespace

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

InputPtr openInput(const std::string& path) {
    quietLogs();
    // FFmpeg opens by name and would wait for good on a pipe or read a device without end: it is given
    // the name of a descriptor already checked to be a regular file.
    const RegularFile file = RegularFile::open(path);
    if (!file.isOpen()) {
        throw error(1, "No se pudo abrir el archivo de video.", AVERROR(file.error()));
    }
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, file.descriptorPath().c_str(), nullptr, nullptr);
    if (rc < 0) {
        throw error(1, "No se pudo abrir el archivo de video.", rc);
    }
    InputPtr input(raw);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) {
        throw error(2, "No se pudo leer el archivo de video.", rc);
    }
    return input;
}

int openH264Encoder(AVCodecContext* c, const H264Settings& settings, bool globalHeader) {
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = settings.pixelFormat;
    c->time_base = settings.timeBase;
    c->framerate = {settings.frameRate, 1};
    c->bit_rate = settings.bitRate;
    c->gop_size = settings.keyFrameInterval;
    c->keyint_min = std::min(settings.keyFrameInterval, settings.frameRate);
    c->max_b_frames = settings.frameReordering ? 2 : 0;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->sample_aspect_ratio = {1, 1};
    if (settings.level > 0) {
        c->level = settings.level;
    }
    if (globalHeader) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", kX264Preset, 0);
    av_dict_set(&options, "profile", "high", 0);
    // Rate control and the stream's timing info follow the expected frame rate; the time stamps
    // themselves still pass through unchanged. Without this the stream would announce the time
    // base as its frame rate, which confuses some players' seeking.
    av_dict_set(&options, "x264-params", "force-cfr=1", 0);
    const int rc = avcodec_open2(c, c->codec, &options);
    av_dict_free(&options);
    return rc;
}

} // namespace zelvo::ff
