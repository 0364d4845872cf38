#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace zelvo::test {

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 65536> chunk{};
    size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), n);
    }
    pclose(pipe);
    return output;
}

nlohmann::json probe(const std::filesystem::path& file, const std::string& extra) {
    const std::string text = runCommand("ffprobe -v error -of json -show_streams -show_format " + extra + " '" +
                                        file.string() + "'");
    return nlohmann::json::parse(text.empty() ? "{}" : text, nullptr, false);
}

nlohmann::json probePackets(const std::filesystem::path& file, const std::string& stream, bool withHash) {
    const std::string text =
        runCommand("ffprobe -v error -of json -select_streams " + stream + " -show_entries packet=pts_time,dts_time," +
                   "duration_time,flags,size" + (withHash ? ",data_hash -show_data_hash md5" : "") + " '" +
                   file.string() + "'");
    auto json = nlohmann::json::parse(text.empty() ? "{}" : text, nullptr, false);
    return json.contains("packets") ? json["packets"] : nlohmann::json::array();
}

namespace {

struct Box {
    std::string type;
    size_t body = 0; // offset of its content
    size_t end = 0;
};

std::vector<Box> boxesIn(const std::string& bytes, size_t from, size_t to) {
    auto u32 = [&](size_t at) {
        return (static_cast<uint64_t>(static_cast<uint8_t>(bytes[at])) << 24) |
               (static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
               (static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
               static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + 3]));
    };
    std::vector<Box> boxes;
    size_t at = from;
    while (at + 8 <= to) {
        uint64_t size = u32(at);
        size_t header = 8;
        if (size == 1 && at + 16 <= to) {
            size = (u32(at + 8) << 32) | u32(at + 12);
            header = 16;
        } else if (size == 0) {
            size = to - at;
        }
        if (size < header || at + size > to) {
            break;
        }
        boxes.push_back({bytes.substr(at + 4, 4), at + header, at + size});
        at += size;
    }
    return boxes;
}

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::vector<std::string> topLevelBoxes(const std::filesystem::path& file) {
    const std::string bytes = readWhole(file);
    std::vector<std::string> types;
    for (const Box& box : boxesIn(bytes, 0, bytes.size())) {
        types.push_back(box.type);
    }
    return types;
}

std::vector<int64_t> editListStarts(const std::filesystem::path& file) {
    const std::string bytes = readWhole(file);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            v = (v << 8) | static_cast<uint8_t>(bytes[at + k]);
        }
        return v;
    };
    std::vector<int64_t> starts;
    for (const Box& moov : boxesIn(bytes, 0, bytes.size())) {
        if (moov.type != "moov") {
            continue;
        }
        for (const Box& trak : boxesIn(bytes, moov.body, moov.end)) {
            if (trak.type != "trak") {
                continue;
            }
            int64_t start = 0;
            for (const Box& edts : boxesIn(bytes, trak.body, trak.end)) {
                for (const Box& elst : edts.type == "edts" ? boxesIn(bytes, edts.body, edts.end) : std::vector<Box>{}) {
                    if (elst.type != "elst" || elst.end < elst.body + 8) {
                        continue;
                    }
                    const bool wide = bytes[elst.body] == 1;
                    const uint32_t count = u32(elst.body + 4);
                    size_t entry = elst.body + 8;
                    for (uint32_t n = 0; n < count && entry < elst.end; ++n) {
                        const size_t media = entry + (wide ? 8 : 4);
                        const int64_t time = wide ? static_cast<int64_t>((static_cast<uint64_t>(u32(media)) << 32) | u32(media + 4))
                                                  : static_cast<int32_t>(u32(media));
                        if (time != -1 || n + 1 == count) {
                            start = time;
                            break;
                        }
                        entry += wide ? 20 : 12;
                    }
                }
            }
            starts.push_back(start);
        }
    }
    return starts;
}

std::vector<float> decodeAudio(const std::filesystem::path& file, const std::string& stream) {
    const std::string raw = runCommand("ffmpeg -v error -i '" + file.string() + "' -map 0:" + stream +
                                       " -af 'pan=mono|c0=c0' -ar 48000 -f f32le -");
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

PixelBufferRef makeTestFrame(int width, int height, PixelFormat format, int index, uint32_t seed) {
    auto buffer = PixelBuffer::allocate(width, height, format);
    uint32_t state = seed * 2654435761u + static_cast<uint32_t>(index) * 40503u + 1u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const int barX = (index * 7) % std::max(width, 1);
    for (int y = 0; y < height; ++y) {
        if (format == PixelFormat::bgra) {
            auto* row = buffer->data(0) + static_cast<size_t>(y) * buffer->stride(0);
            for (int x = 0; x < width; ++x) {
                const uint8_t noise = static_cast<uint8_t>(next() & 0x3f);
                const bool bar = std::abs(x - barX) < width / 10;
                row[4 * x + 0] = static_cast<uint8_t>((x + index) & 0xff) ^ noise;
                row[4 * x + 1] = static_cast<uint8_t>(bar ? 230 : (y * 255 / height)) ^ noise;
                row[4 * x + 2] = static_cast<uint8_t>(((x ^ y) + index * 3) & 0xff);
                row[4 * x + 3] = 255;
            }
        } else {
            auto* row = buffer->data(0) + static_cast<size_t>(y) * buffer->stride(0);
            for (int x = 0; x < width; ++x) {
                const bool bar = std::abs(x - barX) < width / 10;
                row[x] = static_cast<uint8_t>(16 + (bar ? 200 : ((x + y + index) & 0x7f)) + (next() & 0x1f));
            }
        }
    }
    if (format == PixelFormat::nv12) {
        for (int y = 0; y < height / 2; ++y) {
            auto* row = buffer->data(1) + static_cast<size_t>(y) * buffer->stride(1);
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<uint8_t>(96 + ((x * 3 + y + index) & 0x3f));
            }
        }
    }
    return buffer;
}

namespace {

SampleBuffer makeAudio(int track, const TestMovie& movie, int64_t firstFrame, int frames, int rate, int channels,
                       bool asInt16) {
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    const double frequency = track == 0 ? 440.0 : 660.0;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(firstFrame + i) / rate;
        const double v = t >= movie.toneStart[track] ? movie.audioLevel[track] * std::sin(2 * M_PI * frequency * t) : 0;
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<size_t>(i) * channels + c] = static_cast<float>(v);
        }
    }
    AudioBufferRef buffer;
    if (asInt16) {
        std::vector<int16_t> ints(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            ints[i] = static_cast<int16_t>(std::lround(samples[i] * 32767));
        }
        buffer = std::make_shared<const AudioBuffer>(AudioBuffer::fromInt16(ints, channels, rate));
    } else {
        buffer = std::make_shared<const AudioBuffer>(AudioBuffer::fromFloat(samples, channels, rate));
    }
    return SampleBuffer(buffer, {MediaTime(frames, rate), MediaTime(firstFrame, rate), MediaTime::invalid()});
}

void waitReady(const AssetWriterInput& input) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!input.isReadyForMoreMediaData() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

void writeTestMovie(const std::filesystem::path& file, const TestMovie& movie) {
    AssetWriter writer(FileType::mpeg4);
    if (!movie.encodersFirst) {
        writer.setOutputURL(file);
    }
    VideoSettings video;
    video.width = movie.width;
    video.height = movie.height;
    video.averageBitRate = movie.bitRate;
    video.expectedSourceFrameRate = movie.fps;
    video.maxKeyFrameInterval = 2 * movie.fps;
    auto videoInput = AssetWriterInput::video(video);
    videoInput->setExpectsMediaDataInRealTime(true);
    ASSERT_TRUE(writer.canAdd(*videoInput));
    writer.add(videoInput);
    std::vector<std::shared_ptr<AssetWriterInput>> audioInputs;
    for (int i = 0; i < movie.audioTracks; ++i) {
        auto input = AssetWriterInput::audio(AudioSettings{});
        ASSERT_TRUE(writer.canAdd(*input));
        writer.add(input);
        audioInputs.push_back(input);
    }
    if (movie.madeMix) {
        auto mix = AssetWriterInput::mix(AudioSettings{}, audioInputs);
        ASSERT_TRUE(writer.canAdd(*mix));
        writer.add(mix);
    }
    if (movie.encodersFirst) {
        ASSERT_TRUE(writer.prepareEncoders());
        ASSERT_FALSE(std::filesystem::exists(file));
        writer.setOutputURL(file);
    }
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());

    const int frames = static_cast<int>(std::lround(movie.seconds * movie.fps));
    // System sound as float32 48 kHz stereo in 10 ms buffers, microphone as int16 44.1 kHz mono.
    std::array<int64_t, 2> audioFrames{0, 0};
    const std::array<int, 2> rates{48000, 44100};
    const std::array<int, 2> chunk{480, 441};
    for (int i = 0; i < frames; ++i) {
        const MediaTime pts(i, movie.fps);
        const bool other = movie.alternateFormats && i % 2 == 1;
        auto pixels = other ? makeTestFrame(movie.width * 3 / 2, movie.height * 3 / 2, PixelFormat::bgra, i)
                            : makeTestFrame(movie.width, movie.height, PixelFormat::nv12, i);
        waitReady(*videoInput);
        ASSERT_TRUE(videoInput->append(SampleBuffer(pixels, {MediaTime(1, movie.fps), pts, MediaTime::invalid()})));
        for (size_t a = 0; a < audioInputs.size(); ++a) {
            while (static_cast<double>(audioFrames[a]) / rates[a] < (i + 1.0) / movie.fps) {
                const double at = static_cast<double>(audioFrames[a]) / rates[a];
                if (at < movie.holeStart[a] || at >= movie.holeEnd[a]) {
                    waitReady(*audioInputs[a]);
                    ASSERT_TRUE(audioInputs[a]->append(makeAudio(static_cast<int>(a), movie, audioFrames[a], chunk[a],
                                                                 rates[a], a == 0 ? 2 : 1, a == 1)));
                }
                audioFrames[a] += chunk[a];
            }
        }
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread::id completionThread;
    writer.finishWriting([&] {
        std::lock_guard lock(mutex);
        finished = true;
        completionThread = std::this_thread::get_id();
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(120), [&] { return finished; }));
    EXPECT_NE(completionThread, std::this_thread::get_id());
    ASSERT_EQ(writer.status(), AssetWriter::Status::completed) << (writer.error() ? writer.error()->logText() : "");
}

} // namespace zelvo::test
