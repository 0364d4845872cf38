#include "platform/media/MediaEdit.h"

#include "platform/media/AssetWriter.h"
#include "platform/media/FFmpegSupport.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zelvo::MediaEdit {

namespace {

constexpr int kMixSampleRate = 48000;
constexpr int64_t kMixBitRate = 192000;

// An output file that is removed again unless commit() is reached.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path) : path_(path) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            throw ff::error(20, "Ya existe un archivo con ese nombre.");
        }
        ff::quietLogs();
        AVFormatContext* raw = nullptr;
        const int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
        if (rc < 0 || raw == nullptr) {
            throw ff::error(21, "No se pudo crear el archivo de video.", rc);
        }
        context_.reset(raw);
    }
    ~OutputFile() {
        if (!committed_) {
            context_.reset();
            if (opened_) {
                std::error_code ec;
                std::filesystem::remove(path_, ec);
            }
        }
    }
    AVFormatContext* get() const { return context_.get(); }

    void open() {
        int rc = avio_open(&context_->pb, path_.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            throw ff::error(21, "No se pudo crear el archivo de video.", rc);
        }
        opened_ = true;
        // The index goes in front of the media once all is written, so the file plays from the web
        // before it has arrived whole.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        rc = avformat_write_header(context_.get(), &options);
        av_dict_free(&options);
        if (rc < 0) {
            throw ff::error(22, "No se pudo escribir el archivo de video.", rc);
        }
    }
    void write(AVPacket* packet) {
        const int rc = av_interleaved_write_frame(context_.get(), packet);
        if (rc < 0) {
            throw ff::error(22, "No se pudo escribir el archivo de video.", rc);
        }
    }
    void commit() {
        int rc = av_write_trailer(context_.get());
        if (rc < 0) {
            throw ff::error(22, "No se pudo escribir el archivo de video.", rc);
        }
        rc = avio_closep(&context_->pb);
        if (rc < 0) {
            throw ff::error(22, "No se pudo escribir el archivo de video.", rc);
        }
        committed_ = true;
    }

private:
    std::filesystem::path path_;
    ff::OutputPtr context_;
    bool opened_ = false;
    bool committed_ = false;
};

void checkPaths(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::error_code ec;
    if (std::filesystem::equivalent(source, destination, ec)) {
        throw ff::error(23, "El archivo de destino no puede ser el de origen.");
    }
}

AVStream* copyStream(AVFormatContext* output, const AVStream* from) {
    AVStream* to = avformat_new_stream(output, nullptr);
    if (to == nullptr || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) {
        throw ff::error(21, "No se pudo crear el archivo de video.");
    }
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->disposition = from->disposition;
    av_dict_copy(&to->metadata, from->metadata, 0);
    for (int i = 0; i < from->nb_side_data; ++i) {
        const AVPacketSideData& side = from->side_data[i];
        if (uint8_t* data = av_stream_new_side_data(to, side.type, side.size)) {
            std::memcpy(data, side.data, side.size);
        }
    }
    return to;
}

// Input stream index -> output stream, for video and audio only (no cover pictures). A file with
// neither is refused.
std::vector<AVStream*> copyMediaStreams(const AVFormatContext* input, AVFormatContext* output) {
    std::vector<AVStream*> mapped(input->nb_streams, nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            mapped[i] = copyStream(output, s);
        }
    }
    if (std::all_of(mapped.begin(), mapped.end(), [](AVStream* s) { return s == nullptr; })) {
        throw ff::error(25, "El archivo no tiene video ni sonido.");
    }
    return mapped;
}

// Writes the packets of the mapped streams (input index -> output stream) untouched and in order; a
// packet that is not whole (a file cut short) or does not move its stream's decoding time on is left
// out. Gives the packets written.
int copyPackets(AVFormatContext* input, const std::vector<AVStream*>& mapped, OutputFile& output) {
    std::vector<int64_t> lastDts(input->nb_streams, AV_NOPTS_VALUE);
    int written = 0;
    ff::PacketPtr packet = ff::makePacket();
    while (av_read_frame(input, packet.get()) >= 0) {
        const auto i = static_cast<size_t>(packet->stream_index);
        AVStream* out = i < mapped.size() ? mapped[i] : nullptr;
        const bool whole = !(packet->flags & AV_PKT_FLAG_CORRUPT);
        if (out != nullptr && whole && packet->dts != AV_NOPTS_VALUE &&
            (lastDts[i] == AV_NOPTS_VALUE || packet->dts > lastDts[i])) {
            lastDts[i] = packet->dts;
            av_packet_rescale_ts(packet.get(), input->streams[i]->time_base, out->time_base);
            packet->stream_index = out->index;
            packet->pos = -1;
            output.write(packet.get());
            ++written;
        }
        av_packet_unref(packet.get());
    }
    return written;
}

} // namespace

void trim(const std::filesystem::path& source, const std::filesystem::path& destination, double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || end <= start) {
        throw ff::error(24, "El tramo elegido no es válido.");
    }
    checkPaths(source, destination);
    ff::InputPtr input = ff::openInput(source.string());
    OutputFile output(destination);

    const std::vector<AVStream*> mapped = copyMediaStreams(input.get(), output.get());
    output.open();

    const auto startTicks = static_cast<int64_t>(std::llround(start * AV_TIME_BASE));
    if (av_seek_frame(input.get(), -1, startTicks, AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(input.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
    }

    std::vector<bool> started(input->nb_streams, false);
    std::vector<bool> past(input->nb_streams, false);
    std::vector<int64_t> lastDts(input->nb_streams, AV_NOPTS_VALUE);
    int written = 0;
    bool reachesStart = false;
    ff::PacketPtr packet = ff::makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int i = packet->stream_index;
        AVStream* out = i < static_cast<int>(mapped.size()) ? mapped[i] : nullptr;
        if (out == nullptr || packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVStream* in = input->streams[i];
        const double t0 = static_cast<double>(packet->pts - (in->start_time != AV_NOPTS_VALUE ? in->start_time : 0)) *
                          av_q2d(in->time_base);
        const double t1 = t0 + static_cast<double>(packet->duration) * av_q2d(in->time_base);
        const bool isVideo = in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        bool keep = t0 < end;
        if (isVideo) {
            // Decoding needs everything from a key frame on; the edit list hides what is before start.
            if (!started[i] && !(packet->flags & AV_PKT_FLAG_KEY)) {
                keep = false;
            }
        } else if (t1 <= start && packet->duration > 0) {
            keep = false;
        }
        if (t0 >= end + 1.0) {
            past[i] = true;
        }
        if (keep) {
            started[i] = true;
            const int64_t shift = static_cast<int64_t>(std::llround(start / av_q2d(in->time_base))) +
                                  (in->start_time != AV_NOPTS_VALUE ? in->start_time : 0);
            packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE) {
                packet->dts -= shift;
            }
            if (lastDts[i] != AV_NOPTS_VALUE && packet->dts <= lastDts[i]) {
                av_packet_unref(packet.get());
                continue;
            }
            lastDts[i] = packet->dts;
            av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
            packet->stream_index = out->index;
            packet->pos = -1;
            output.write(packet.get());
            ++written;
            reachesStart = reachesStart || t1 > start || t0 >= start;
        }
        av_packet_unref(packet.get());
        bool allPast = true;
        for (unsigned s = 0; s < mapped.size(); ++s) {
            allPast = allPast && (mapped[s] == nullptr || past[s]);
        }
        if (allPast) {
            break;
        }
    }
    if (written == 0 || !reachesStart) {
        throw ff::error(26, "El tramo elegido está fuera del video.");
    }
    output.commit();
}

void remux(const std::filesystem::path& source, const std::filesystem::path& destination) {
    checkPaths(source, destination);
    ff::InputPtr input = ff::openInput(source.string());
    OutputFile output(destination);
    const std::vector<AVStream*> mapped = copyMediaStreams(input.get(), output.get());
    output.open();
    if (copyPackets(input.get(), mapped, output) == 0) {
        throw ff::error(29, "El archivo no tiene imagen ni sonido que se pueda leer.");
    }
    output.commit();
}

namespace {

struct AudioSource {
    int streamIndex = -1;
    ff::CodecContextPtr decoder;
    AVFilterContext* buffer = nullptr;
};

// The audio track a recording mixed while it was made; -1 when it has none.
int madeMix(const AVFormatContext* input) {
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        const AVDictionaryEntry* name = av_dict_get(s->metadata, "handler_name", nullptr, 0);
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && name != nullptr &&
            std::strcmp(name->value, AssetWriterInput::mixTrackName) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Copies the video and the made mix, untouched, and leaves the other audio tracks out.
void keepMix(AVFormatContext* input, int videoIndex, int mixIndex, OutputFile& output) {
    std::vector<AVStream*> mapped(input->nb_streams, nullptr);
    mapped[static_cast<size_t>(videoIndex)] = copyStream(output.get(), input->streams[videoIndex]);
    AVStream* sound = copyStream(output.get(), input->streams[mixIndex]);
    // The saved track is the recording's sound, no longer a mix beside others.
    av_dict_set(&sound->metadata, "handler_name", nullptr, 0);
    mapped[static_cast<size_t>(mixIndex)] = sound;
    output.open();
    copyPackets(input, mapped, output);
    output.commit();
}

void check(int rc, const char* what) {
    if (rc < 0) {
        throw ff::error(27, std::string("No se pudo mezclar el sonido: ") + what + ".", rc);
    }
}

} // namespace

void mixAudio(const std::filesystem::path& source, const std::filesystem::path& destination) {
    checkPaths(source, destination);
    ff::InputPtr input = ff::openInput(source.string());
    int videoIndex = -1;
    std::vector<AudioSource> sources;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0 &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            videoIndex = static_cast<int>(i);
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            sources.push_back({static_cast<int>(i), nullptr, nullptr});
        }
    }
    if (videoIndex < 0 || sources.size() < 2) {
        throw ff::error(28, "El archivo no tiene video y dos pistas de sonido.");
    }

    OutputFile output(destination);
    if (const int mixed = madeMix(input.get()); mixed >= 0) {
        keepMix(input.get(), videoIndex, mixed, output);
        return;
    }
    AVStream* videoOut = copyStream(output.get(), input->streams[videoIndex]);

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) {
        throw ff::error(27, "No se pudo mezclar el sonido: falta el codificador AAC.");
    }
    ff::CodecContextPtr encoder(avcodec_alloc_context3(aac));
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = kMixSampleRate;
    av_channel_layout_default(&encoder->ch_layout, 2);
    encoder->bit_rate = kMixBitRate;
    encoder->time_base = {1, kMixSampleRate};
    if (output.get()->oformat->flags & AVFMT_GLOBALHEADER) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    check(avcodec_open2(encoder.get(), aac, nullptr), "codificador");
    AVStream* audioOut = avformat_new_stream(output.get(), nullptr);
    if (audioOut == nullptr) {
        throw ff::error(21, "No se pudo crear el archivo de video.");
    }
    audioOut->time_base = encoder->time_base;
    check(avcodec_parameters_from_context(audioOut->codecpar, encoder.get()), "codificador");

    // Decoders feeding amix (a plain sum: normalize off), then the encoder's format in 1024-sample frames.
    ff::FilterGraphPtr graph(avfilter_graph_alloc());
    AVFilterContext* mix = nullptr;
    const std::string mixArgs = "inputs=" + std::to_string(sources.size()) + ":duration=longest:normalize=0";
    check(avfilter_graph_create_filter(&mix, avfilter_get_by_name("amix"), "mix", mixArgs.c_str(), nullptr, graph.get()),
          "amix");
    for (size_t n = 0; n < sources.size(); ++n) {
        AudioSource& src = sources[n];
        const AVStream* s = input->streams[src.streamIndex];
        const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
        if (codec == nullptr) {
            throw ff::error(27, "No se pudo mezclar el sonido: formato no admitido.");
        }
        src.decoder.reset(avcodec_alloc_context3(codec));
        check(avcodec_parameters_to_context(src.decoder.get(), s->codecpar), "decodificador");
        src.decoder->pkt_timebase = s->time_base;
        check(avcodec_open2(src.decoder.get(), codec, nullptr), "decodificador");
        char layout[128] = {};
        av_channel_layout_describe(&src.decoder->ch_layout, layout, sizeof(layout));
        const std::string args = "time_base=" + std::to_string(s->time_base.num) + "/" +
                                 std::to_string(s->time_base.den) +
                                 ":sample_rate=" + std::to_string(src.decoder->sample_rate) +
                                 ":sample_fmt=" + av_get_sample_fmt_name(src.decoder->sample_fmt) +
                                 ":channel_layout=" + layout;
        const std::string name = "in" + std::to_string(n);
        check(avfilter_graph_create_filter(&src.buffer, avfilter_get_by_name("abuffer"), name.c_str(), args.c_str(),
                                           nullptr, graph.get()),
              "abuffer");
        check(avfilter_link(src.buffer, 0, mix, static_cast<unsigned>(n)), "enlace");
    }
    AVFilterContext* format = nullptr;
    check(avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format",
                                       "sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo", nullptr,
                                       graph.get()),
          "aformat");
    AVFilterContext* sink = nullptr;
    check(avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph.get()),
          "abuffersink");
    check(avfilter_link(mix, 0, format, 0), "enlace");
    check(avfilter_link(format, 0, sink, 0), "enlace");
    check(avfilter_graph_config(graph.get(), nullptr), "filtros");
    av_buffersink_set_frame_size(sink, static_cast<unsigned>(encoder->frame_size));

    output.open();

    ff::PacketPtr packet = ff::makePacket();
    ff::FramePtr frame = ff::makeFrame();
    auto writeEncoded = [&]() {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return;
            }
            check(rc, "codificador");
            av_packet_rescale_ts(packet.get(), encoder->time_base, audioOut->time_base);
            packet->stream_index = audioOut->index;
            output.write(packet.get());
        }
    };
    auto pullMixed = [&](bool flushing) {
        for (;;) {
            const int rc = av_buffersink_get_frame(sink, frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                break;
            }
            check(rc, "filtros");
            if (frame->pts != AV_NOPTS_VALUE) {
                frame->pts = av_rescale_q(frame->pts, av_buffersink_get_time_base(sink), encoder->time_base);
            }
            check(avcodec_send_frame(encoder.get(), frame.get()), "codificador");
            av_frame_unref(frame.get());
            writeEncoded();
        }
        if (flushing) {
            check(avcodec_send_frame(encoder.get(), nullptr), "codificador");
            writeEncoded();
        }
    };
    auto decodeInto = [&](AudioSource& src) {
        for (;;) {
            const int rc = avcodec_receive_frame(src.decoder.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return;
            }
            check(rc, "decodificador");
            frame->pts = frame->best_effort_timestamp;
            check(av_buffersrc_add_frame_flags(src.buffer, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF), "filtros");
            av_frame_unref(frame.get());
        }
    };

    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoIndex) {
            av_packet_rescale_ts(packet.get(), input->streams[videoIndex]->time_base, videoOut->time_base);
            packet->stream_index = videoOut->index;
            packet->pos = -1;
            output.write(packet.get());
        } else {
            for (AudioSource& src : sources) {
                if (src.streamIndex == packet->stream_index) {
                    // A damaged packet is skipped, as players do, rather than failing the whole mix.
                    if (avcodec_send_packet(src.decoder.get(), packet.get()) >= 0) {
                        decodeInto(src);
                    }
                    pullMixed(false);
                    break;
                }
            }
        }
        av_packet_unref(packet.get());
    }
    for (AudioSource& src : sources) {
        avcodec_send_packet(src.decoder.get(), nullptr);
        decodeInto(src);
        check(av_buffersrc_add_frame_flags(src.buffer, nullptr, 0), "filtros");
    }
    pullMixed(true);
    output.commit();
}

} // namespace zelvo::MediaEdit
