#include "MediaFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace zelvo;
using namespace zelvo::test;

namespace {

double number(const nlohmann::json& value) {
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

} // namespace

TEST(AssetWriter, WritesH264ThenAacTracksWithTheAskedSettings) {
    TempDir dir;
    const auto file = dir.path() / "clase.mp4";
    TestMovie movie;
    movie.seconds = 8.0;
    movie.audioTracks = 2;
    movie.alternateFormats = true;
    writeTestMovie(file, movie);

    const auto info = probe(file);
    const auto& streams = info["streams"];
    ASSERT_EQ(streams.size(), 3u);
    const auto& v = streams[0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["width"], 640);
    EXPECT_EQ(v["height"], 360);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["has_b_frames"], 0);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(streams[i]["codec_name"], "aac");
        EXPECT_EQ(streams[i]["sample_rate"], "48000");
        EXPECT_EQ(streams[i]["channels"], 2);
        EXPECT_NEAR(number(streams[i]["bit_rate"]), 160000, 16000);
        EXPECT_NEAR(number(streams[i]["duration"]), 8.0, 0.1);
    }
    EXPECT_NEAR(number(v["duration"]), 8.0, 0.05);
    EXPECT_NEAR(number(info["format"]["duration"]), 8.0, 0.1);

    const auto packets = probePackets(file, "v:0");
    ASSERT_EQ(packets.size(), 240u);
    double bytes = 0;
    int sinceKey = 0;
    int keys = 0;
    double lastPts = -1;
    for (const auto& p : packets) {
        bytes += number(p["size"]);
        const bool key = p["flags"].get<std::string>().find('K') != std::string::npos;
        keys += key ? 1 : 0;
        sinceKey = key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 2 * movie.fps) << "key frames further apart than two seconds";
        // No reordering: decode order is presentation order.
        EXPECT_EQ(p["pts_time"], p["dts_time"]);
        EXPECT_GT(number(p["pts_time"]), lastPts);
        lastPts = number(p["pts_time"]);
    }
    EXPECT_GE(keys, 4);
    EXPECT_NEAR(bytes * 8 / 8.0, movie.bitRate, movie.bitRate * 0.10);
}

TEST(AssetWriter, SoundKeepsItsTimeAcrossResamplingAndGaps) {
    // Track 1 starts its tone at 1.5 s, track 2 (44.1 kHz mono int16) at 2.25 s; the decoded file must
    // have the onsets there, whatever the resampler and the encoder's priming do.
    TempDir dir;
    const auto file = dir.path() / "sonido.mp4";
    TestMovie movie;
    movie.width = 320;
    movie.height = 180;
    movie.seconds = 3.0;
    movie.audioTracks = 2;
    movie.toneStart[0] = 1.5;
    movie.toneStart[1] = 2.25;
    writeTestMovie(file, movie);

    for (int track = 0; track < 2; ++track) {
        const auto samples = decodeAudio(file, "a:" + std::to_string(track));
        ASSERT_GT(samples.size(), 48000u * 2);
        size_t onset = 0;
        while (onset < samples.size() && std::abs(samples[onset]) < 0.05f) {
            ++onset;
        }
        EXPECT_NEAR(static_cast<double>(onset) / 48000.0, movie.toneStart[track], 0.005) << "track " << track;
    }
}

TEST(AssetWriter, InputsAndStatusFollowTheWritingLifecycle) {
    TempDir dir;
    const auto file = dir.path() / "estado.mp4";
    std::ofstream(dir.path() / "ocupado.mp4") << "x";
    EXPECT_THROW(AssetWriter(dir.path() / "ocupado.mp4", FileType::mpeg4), Error);
    EXPECT_THROW(AssetWriter(dir.path() / "no" / "existe.mp4", FileType::mpeg4), Error);

    AssetWriter writer(file, FileType::mpeg4);
    EXPECT_EQ(writer.status(), AssetWriter::Status::unknown);
    VideoSettings odd{641, 360, 2'000'000, 30, 60, false};
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::video(odd)));
    auto video = AssetWriterInput::video({3840, 2160, 20'000'000, 30, 60, false});
    auto audio = AssetWriterInput::audio({});
    ASSERT_TRUE(writer.canAdd(*video));
    writer.add(video);
    EXPECT_FALSE(writer.canAdd(*video));
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::video({640, 360, 2'000'000, 30, 60, false})));
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::audio({48000, 6, 160000})));
    writer.add(audio);
    EXPECT_FALSE(video->isReadyForMoreMediaData());

    ASSERT_TRUE(writer.startWriting());
    EXPECT_EQ(writer.status(), AssetWriter::Status::writing);
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::audio({})));
    auto frame = PixelBuffer::allocate(3840, 2160, PixelFormat::bgra);
    const SampleBuffer sample(frame, {MediaTime(1, 30), MediaTime::zero(), MediaTime::invalid()});
    EXPECT_FALSE(video->append(sample)) << "no session yet";
    writer.startSession(MediaTime::zero());
    EXPECT_FALSE(audio->append(sample)) << "a picture is no sound";

    // Appends never wait for the encoder: the queue fills, readiness drops, later it has room again.
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < video->queueCapacity() + 6; ++i) {
        if (video->append(sample.withTiming({MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()}))) {
            ++accepted;
        } else {
            ++refused;
            EXPECT_FALSE(video->isReadyForMoreMediaData());
        }
    }
    EXPECT_GE(refused, 3);
    EXPECT_TRUE(waitUntil([&] { return video->isReadyForMoreMediaData(); }, std::chrono::seconds(60)));

    writer.cancelWriting();
    EXPECT_EQ(writer.status(), AssetWriter::Status::cancelled);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(video->append(sample));
    EXPECT_FALSE(video->isReadyForMoreMediaData());
}
