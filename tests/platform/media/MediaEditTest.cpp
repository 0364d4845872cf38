#include "platform/media/MediaEdit.h"
#include "platform/media/MediaInfo.h"

#include "MediaFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>

using namespace zelvo;
using namespace zelvo::test;

namespace {

double number(const nlohmann::json& value) {
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

// Where the bright bar of the test picture stands, as a fraction of the width. The bar of frame i
// is centred on pixel 7 i of a 640-pixel-wide movie.
double barPosition(const QImage& image) {
    std::vector<double> columns(image.width(), 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            columns[x] += qGray(image.pixel(x, y));
        }
    }
    const auto [low, high] = std::minmax_element(columns.begin(), columns.end());
    const double middle = (*low + *high) / 2;
    double sum = 0;
    double count = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (columns[x] > middle) {
            sum += x;
            ++count;
        }
    }
    return count > 0 ? (sum / count + 0.5) / image.width() : -1;
}

double rms(const std::vector<float>& samples, double from, double to) {
    const auto a = static_cast<size_t>(from * 48000);
    const auto b = std::min(samples.size(), static_cast<size_t>(to * 48000));
    double sum = 0;
    for (size_t i = a; i < b; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

size_t onset(const std::vector<float>& samples) {
    size_t i = 0;
    while (i < samples.size() && std::abs(samples[i]) < 0.05f) {
        ++i;
    }
    return i;
}

// One six-second recording with system sound (tone from 1.5 s) and microphone (tone from 2.25 s),
// shared by the tests of this file.
class MediaEditTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        TestMovie movie;
        movie.seconds = 6.0;
        movie.audioTracks = 2;
        movie.toneStart[0] = 1.5;
        movie.toneStart[1] = 2.25;
        writeTestMovie(source(), movie);
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::filesystem::path source() { return dir_->path() / "origen.mp4"; }
    static std::filesystem::path path(const std::string& name) { return dir_->path() / name; }

private:
    static inline std::unique_ptr<TempDir> dir_;
};

} // namespace

TEST_F(MediaEditTest, ReadsDurationTracksAndPosterFrames) {
    ASSERT_TRUE(MediaInfo::duration(source()).has_value());
    EXPECT_NEAR(*MediaInfo::duration(source()), 6.0, 0.1);
    const auto counts = MediaInfo::trackCounts(source());
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->video, 1);
    EXPECT_EQ(counts->audio, 2);

    const QImage poster = MediaInfo::posterFrame(source(), 1.5, QSize(320, 320));
    ASSERT_FALSE(poster.isNull());
    EXPECT_EQ(poster.size(), QSize(320, 180));
    EXPECT_NEAR(barPosition(poster), 7.0 * 45 / 640, 0.02); // frame 45 is at 1.5 s
    // A key-frame poster is the key frame at or before the time.
    double lastKey = -1;
    for (const auto& packet : probePackets(source(), "v:0")) {
        const double time = std::stod(packet["pts_time"].get<std::string>());
        if (packet["flags"].get<std::string>().starts_with('K') && time <= 2.5 + 1e-6) {
            lastKey = std::max(lastKey, time);
        }
    }
    ASSERT_GE(lastKey, 0);
    const QImage key =
        MediaInfo::posterFrame(source(), 2.5, QSize(320, 320), MediaInfo::PosterFrame::keyFrame);
    ASSERT_FALSE(key.isNull());
    EXPECT_EQ(key.size(), QSize(320, 180));
    EXPECT_NEAR(barPosition(key), 7.0 * std::lround(lastKey * 30) / 640, 0.02)
        << "key frame at " << lastKey << " s";
    EXPECT_EQ(MediaInfo::posterFrame(source(), 0, QSize()).size(), QSize(640, 360));
    EXPECT_NEAR(barPosition(MediaInfo::posterFrame(source(), 0, QSize(720, 720))), 0.0, 0.1);

    std::ofstream(path("texto.mp4")) << "no es un video";
    EXPECT_FALSE(MediaInfo::duration(path("texto.mp4")));
    EXPECT_FALSE(MediaInfo::duration(path("falta.mp4")));
    EXPECT_TRUE(MediaInfo::posterFrame(path("texto.mp4"), 1.0, QSize(720, 720)).isNull());
    EXPECT_TRUE(MediaInfo::posterFrame(source(), -1.0, QSize(720, 720)).isNull());
}

TEST_F(MediaEditTest, TrimKeepsTheRangeExactlyWithoutReencoding) {
    const auto out = path("recorte.mp4");
    MediaEdit::trim(source(), out, 2.0, 4.5);

    const auto info = probe(out);
    ASSERT_EQ(info["streams"].size(), 3u);
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(info["streams"][1]["codec_name"], "aac");
    EXPECT_EQ(info["streams"][2]["codec_name"], "aac");
    EXPECT_NEAR(number(info["format"]["duration"]), 2.5, 0.06);
    // The picture at the new start is the source's at 2 s (frame 60).
    EXPECT_NEAR(barPosition(MediaInfo::posterFrame(out, 0, QSize())), 7.0 * 60 / 640, 0.02);
    // Sound stays in step: the microphone tone at 2.25 s now starts at 0.25 s.
    EXPECT_NEAR(static_cast<double>(onset(decodeAudio(out, "a:1"))) / 48000, 0.25, 0.01);

    // Compressed video is copied: every packet of the result exists in the source.
    const auto sourcePackets = probePackets(source(), "v:0", true);
    std::set<std::string> hashes;
    for (const auto& p : sourcePackets) {
        hashes.insert(p["data_hash"].get<std::string>());
    }
    const auto trimmed = probePackets(out, "v:0", true);
    ASSERT_FALSE(trimmed.empty());
    EXPECT_NE(trimmed[0]["flags"].get<std::string>().find('K'), std::string::npos);
    for (const auto& p : trimmed) {
        EXPECT_TRUE(hashes.count(p["data_hash"].get<std::string>()));
    }
}

TEST_F(MediaEditTest, TrimRefusesBadRangesAndLeavesNothingBehind) {
    const auto out = path("malo.mp4");
    for (const auto& [start, end] : std::vector<std::pair<double, double>>{{3, 3}, {4, 2}, {-1, 2}, {NAN, 2}, {50, 60}}) {
        EXPECT_THROW(MediaEdit::trim(source(), out, start, end), Error) << start << " … " << end;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_THROW(MediaEdit::trim(path("falta.mp4"), out, 1, 2), Error);
    EXPECT_THROW(MediaEdit::trim(source(), source(), 1, 2), Error);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(MediaEditTest, MixSumsBothSoundTracksAndCopiesTheVideo) {
    const auto out = path("mezcla.mp4");
    MediaEdit::mixAudio(source(), out);

    const auto info = probe(out);
    ASSERT_EQ(info["streams"].size(), 2u);
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    const auto& audio = info["streams"][1];
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], 2);
    EXPECT_NEAR(number(info["format"]["duration"]), 6.0, 0.1);

    const auto before = probePackets(source(), "v:0", true);
    const auto after = probePackets(out, "v:0", true);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i]["data_hash"], after[i]["data_hash"]) << "packet " << i;
        EXPECT_EQ(before[i]["pts_time"], after[i]["pts_time"]) << "packet " << i;
    }

    // Silence, then the system tone alone, then both at full level (0.3 amplitude sines each).
    const auto mixed = decodeAudio(out, "a:0");
    EXPECT_LT(rms(mixed, 0.2, 1.4), 0.01);
    EXPECT_NEAR(rms(mixed, 1.6, 2.2), 0.3 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(rms(mixed, 2.4, 5.5), 0.3, 0.03);
    EXPECT_NEAR(static_cast<double>(onset(mixed)) / 48000, 1.5, 0.01);

    EXPECT_THROW(MediaEdit::mixAudio(out, path("otra.mp4")), Error) << "one sound track only";
    EXPECT_FALSE(std::filesystem::exists(path("otra.mp4")));
}

TEST_F(MediaEditTest, EveryWrittenFileHasItsIndexBeforeItsMedia) {
    // A player reading over the web needs the index before the samples it points to.
    TestMovie mixedAsRecorded;
    mixedAsRecorded.seconds = 2.0;
    mixedAsRecorded.audioTracks = 2;
    mixedAsRecorded.madeMix = true;
    writeTestMovie(path("mezclada.mp4"), mixedAsRecorded);
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> writers{
        {"grabación", [](const std::filesystem::path& out) { std::filesystem::copy_file(source(), out); }},
        {"mezcla", [](const std::filesystem::path& out) { MediaEdit::mixAudio(source(), out); }},
        {"mezcla hecha al grabar",
         [](const std::filesystem::path& out) { MediaEdit::mixAudio(path("mezclada.mp4"), out); }},
        {"reparación", [](const std::filesystem::path& out) { MediaEdit::remux(source(), out); }},
        {"recorte en una imagen clave", [](const std::filesystem::path& out) { MediaEdit::trim(source(), out, 2.0, 4.0); }},
        {"recorte entre imágenes clave", [](const std::filesystem::path& out) { MediaEdit::trim(source(), out, 2.7, 5.1); }},
    };
    for (const auto& [name, write] : writers) {
        const auto out = path("indice-" + name + ".mp4");
        write(out);
        const std::vector<std::string> boxes = topLevelBoxes(out);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        const auto media = std::find(boxes.begin(), boxes.end(), "mdat");
        ASSERT_NE(moov, boxes.end()) << name;
        EXPECT_LT(moov - boxes.begin(), std::find(boxes.begin(), boxes.end(), "moof") - boxes.begin()) << name;
        EXPECT_LT(moov - boxes.begin(), media - boxes.begin()) << name;
        ASSERT_FALSE(probe(out)["streams"].empty()) << name << " still plays";
    }
}
