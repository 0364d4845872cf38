#include "platform/media/MediaEdit.h"

#include "platform/media/AssetWriter.h"
#include "platform/media/CutReencoder.h"
#include "platform/media/FFmpegSupport.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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

namespace {

// Where one kept packet goes: its source time stamps less `shift`, its duration cut at the end.
void writeShifted(AVPacket* packet, const AVStream* in, AVStream* out, int64_t shift, int64_t end, OutputFile& output) {
    if (packet->duration > 0 && packet->pts + packet->duration > end) {
        packet->duration = end - packet->pts;
    }
    packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE) {
        packet->dts -= shift;
    }
    av_packet_rescale_ts(packet, in->time_base, out->time_base);
    packet->stream_index = out->index;
    packet->pos = -1;
    output.write(packet);
}

// A packet in front of which `bytes` are put.
void prepend(AVPacket* packet, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) {
        return;
    }
    std::vector<uint8_t> data(bytes);
    data.insert(data.end(), packet->data, packet->data + packet->size);
    ff::PacketPtr copy = ff::makePacket();
    if (av_new_packet(copy.get(), static_cast<int>(data.size())) < 0 || av_packet_copy_props(copy.get(), packet) < 0) {
        throw ff::error(22, "No se pudo escribir el archivo de video.");
    }
    std::copy(data.begin(), data.end(), copy->data);
    av_packet_unref(packet);
    av_packet_move_ref(packet, copy.get());
}

} // namespace

void trim(const std::filesystem::path& source, const std::filesystem::path& destination, double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || end <= start) {
        throw ff::error(24, "El tramo elegido no es válido.");
    }
    checkPaths(source, destination);
    ff::InputPtr input = ff::openInput(source.string());
    OutputFile output(destination);

    // The first video track and every audio track; the picture's start is the timeline's zero.
    int videoIndex = -1;
    std::vector<AVStream*> mapped(input->nb_streams, nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && videoIndex < 0 && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            videoIndex = static_cast<int>(i);
            mapped[i] = copyStream(output.get(), s);
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            mapped[i] = copyStream(output.get(), s);
            // Its first packet is now an ordinary one, not the encoder's priming.
            mapped[i]->codecpar->initial_padding = 0;
        }
    }
    if (std::all_of(mapped.begin(), mapped.end(), [](AVStream* s) { return s == nullptr; })) {
        throw ff::error(25, "El archivo no tiene video ni sonido.");
    }
    const AVStream* video = videoIndex >= 0 ? input->streams[videoIndex] : nullptr;
    double origin = 0;
    if (video != nullptr && video->start_time != AV_NOPTS_VALUE) {
        origin = static_cast<double>(video->start_time) * av_q2d(video->time_base);
    } else if (input->start_time != AV_NOPTS_VALUE) {
        origin = static_cast<double>(input->start_time) / AV_TIME_BASE;
    }
    auto ticks = [origin](const AVStream* s, double seconds) {
        return static_cast<int64_t>(std::llround((origin + seconds) / av_q2d(s->time_base)));
    };
    output.open();

    // The picture: copied from a key frame at the cut; otherwise the pictures up to the next key
    // frame are encoded again, starting with the one on screen at the cut.
    enum class Picture { awaitingKey, reencoding, copying, done };
    Picture picture = video != nullptr ? Picture::awaitingKey : Picture::done;
    int64_t cut = 0;
    int64_t videoEnd = 0;
    bool fed = false;
    int64_t fedEnd = 0; // where the last picture given to the re-encoder ends
    std::optional<CutReencoder> reencoder;
    std::vector<uint8_t> setsBeforeCopy;
    if (video != nullptr) {
        cut = ticks(video, start);
        videoEnd = ticks(video, end);
        if (av_seek_frame(input.get(), videoIndex, cut, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(input.get(), videoIndex, 0, AVSEEK_FLAG_BACKWARD);
        }
    } else if (av_seek_frame(input.get(), -1, std::llround((origin + start) * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(input.get(), -1, 0, AVSEEK_FLAG_BACKWARD);
    }
    // A key frame this close to the cut is taken as at it.
    const int64_t keyTolerance = video != nullptr ? std::max<int64_t>(0, ticks(video, 0.0005) - ticks(video, 0)) : 0;

    // Sound: the packets whose middle lies in the span, so each end falls on the packet boundary
    // nearest to it, with the first kept packet at zero. Sound moves against the picture by at most
    // half a packet.
    std::vector<int64_t> audioShift(input->nb_streams, AV_NOPTS_VALUE);
    std::vector<int64_t> lastDts(input->nb_streams, AV_NOPTS_VALUE);
    std::vector<bool> past(input->nb_streams, false);
    bool written = false;
    auto writeEncoded = [&](std::vector<ff::PacketPtr> packets) {
        for (ff::PacketPtr& p : packets) {
            writeShifted(p.get(), video, mapped[static_cast<size_t>(videoIndex)], cut, videoEnd, output);
            written = true;
        }
    };
    auto finishReencoding = [&](int64_t next) {
        writeEncoded(reencoder->finish(next));
        setsBeforeCopy = reencoder->sourceParameterSets();
        reencoder.reset();
    };

    ff::PacketPtr packet = ff::makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int i = packet->stream_index;
        AVStream* out = i < static_cast<int>(mapped.size()) ? mapped[i] : nullptr;
        if (out == nullptr || packet->pts == AV_NOPTS_VALUE || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVStream* in = input->streams[i];
        if (i == videoIndex) {
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            if (picture == Picture::awaitingKey && key) {
                if (std::llabs(packet->pts - cut) <= keyTolerance) {
                    cut = packet->pts;
                    picture = Picture::copying;
                } else {
                    reencoder.emplace(in, cut, videoEnd);
                    picture = Picture::reencoding;
                }
            }
            if (picture == Picture::reencoding) {
                if (key && fed && packet->pts > cut) {
                    finishReencoding(std::min(packet->pts, videoEnd));
                    picture = Picture::copying;
                    prepend(packet.get(), setsBeforeCopy);
                } else if (packet->pts >= videoEnd) {
                    finishReencoding(videoEnd);
                    picture = Picture::done;
                } else {
                    fed = true;
                    fedEnd = std::max(fedEnd, packet->pts + std::max<int64_t>(packet->duration, 1));
                    // A source cut by an edit list marks the pictures before its start as not shown;
                    // the one on screen at the cut may be among them.
                    packet->flags &= ~AV_PKT_FLAG_DISCARD;
                    writeEncoded(reencoder->decode(packet.get()));
                }
            }
            if (picture == Picture::copying) {
                if (packet->pts >= videoEnd) {
                    picture = Picture::done;
                } else if (lastDts[i] == AV_NOPTS_VALUE || packet->dts > lastDts[i]) {
                    lastDts[i] = packet->dts;
                    writeShifted(packet.get(), in, out, cut, videoEnd, output);
                    written = true;
                }
            }
            past[i] = picture == Picture::done;
        } else {
            const double t0 = static_cast<double>(packet->pts) * av_q2d(in->time_base) - origin;
            const double middle = t0 + static_cast<double>(packet->duration) * av_q2d(in->time_base) / 2;
            if (middle >= start && middle < end &&
                (lastDts[i] == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE || packet->dts > lastDts[i])) {
                if (audioShift[i] == AV_NOPTS_VALUE) {
                    audioShift[i] = packet->pts;
                }
                lastDts[i] = packet->dts;
                writeShifted(packet.get(), in, out, audioShift[i], INT64_MAX, output);
                written = true;
            }
            past[i] = t0 >= end + 1.0;
        }
        av_packet_unref(packet.get());
        bool allPast = true;
        for (size_t s = 0; s < mapped.size(); ++s) {
            allPast = allPast && (mapped[s] == nullptr || past[s]);
        }
        if (allPast) {
            break;
        }
    }
    if (reencoder) {
        finishReencoding(std::min(fedEnd, videoEnd));
    }
    if (!written) {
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
