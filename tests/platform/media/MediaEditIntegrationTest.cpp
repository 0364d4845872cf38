#include "platform/media/AssetWriter.h"
#include "platform/media/MediaEdit.h"

#include "MediaFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace zelvo;
using namespace zelvo::test;

namespace {

// A capture-like movie: its picture shows the frame's number as eight black or white bands, and its
// sound clicks where the picture changes. Frames come at 30 per second, except that frame 75 stays on
// screen from 2.5 s to 4 s, as a still slide does. Key frames every 60 frames: 0 (0 s), 60 (2 s) and
// 120 (about 5.47 s).
constexpr int kWidth = 320;
constexpr int kHeight = 192;
constexpr int kRate = 48000;
constexpr int kStill = 75;
constexpr double kStillEnd = 4.0;
constexpr int kFrames = 136;
constexpr double kSeconds = 6.0;

double frameTime(int i) {
    return i <= kStill ? i / 30.0 : kStillEnd + (i - kStill - 1) / 30.0;
}

PixelBufferRef counterFrame(int index) {
    auto buffer = PixelBuffer::allocate(kWidth, kHeight, PixelFormat::nv12);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = buffer->data(0) + static_cast<size_t>(y) * buffer->stride(0);
        for (int x = 0; x < kWidth; ++x) {
            const int bit = 7 - x / (kWidth / 8);
            row[x] = static_cast<uint8_t>(y < kHeight * 2 / 3 ? ((index >> bit) & 1 ? 235 : 16) : 60 + (x + y) % 64);
        }
    }
    for (int y = 0; y < kHeight / 2; ++y) {
        std::fill_n(buffer->data(1) + static_cast<size_t>(y) * buffer->stride(1), kWidth, uint8_t{128});
    }
    return buffer;
}

// 2 ms of a 3 kHz tone at each picture change after the first picture.
float soundAt(int64_t sample) {
    for (int i = 1; i < kFrames; ++i) {
        const auto at = static_cast<int64_t>(std::llround(frameTime(i) * kRate));
        if (sample >= at && sample < at + kRate / 500) {
            return static_cast<float>(0.8 * std::sin(2 * M_PI * 3000.0 * static_cast<double>(sample - at) / kRate));
        }
    }
    return 0;
}

void waitReady(const AssetWriterInput& input) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!input.isReadyForMoreMediaData() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void writeCounterMovie(const std::filesystem::path& file) {
    AssetWriter writer(FileType::mpeg4);
    writer.setOutputURL(file);
    VideoSettings video;
    video.width = kWidth;
    video.height = kHeight;
    video.averageBitRate = 1'000'000;
    video.expectedSourceFrameRate = 30;
    video.maxKeyFrameInterval = 60;
    auto videoInput = AssetWriterInput::video(video);
    videoInput->setExpectsMediaDataInRealTime(true);
    writer.add(videoInput);
    auto audioInput = AssetWriterInput::audio(AudioSettings{});
    writer.add(audioInput);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());

    constexpr int kChunk = 480;
    int64_t sample = 0;
    for (int i = 0; i < kFrames; ++i) {
        const double next = i + 1 < kFrames ? frameTime(i + 1) : kSeconds;
        waitReady(*videoInput);
        const auto pts = MediaTime(static_cast<int64_t>(std::llround(frameTime(i) * 90000)), 90000);
        const auto duration = MediaTime(static_cast<int64_t>(std::llround((next - frameTime(i)) * 90000)), 90000);
        ASSERT_TRUE(videoInput->append(SampleBuffer(counterFrame(i), {duration, pts, MediaTime::invalid()})));
        while (static_cast<double>(sample) / kRate < next) {
            std::vector<float> stereo(2 * kChunk);
            for (int k = 0; k < kChunk; ++k) {
                stereo[2 * k] = stereo[2 * k + 1] = soundAt(sample + k);
            }
            waitReady(*audioInput);
            ASSERT_TRUE(audioInput->append(
                SampleBuffer(std::make_shared<const AudioBuffer>(AudioBuffer::fromFloat(stereo, 2, kRate)),
                             {MediaTime(kChunk, kRate), MediaTime(sample, kRate), MediaTime::invalid()})));
            sample += kChunk;
        }
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    writer.finishWriting([&] {
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(120), [&] { return finished; }));
    ASSERT_EQ(writer.status(), AssetWriter::Status::completed);
}

double number(const nlohmann::json& value) {
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

// The frame number shown by a grey picture of the movie's size; -1 when the bands are unclear.
int readCounter(const uint8_t* grey) {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit) {
        double sum = 0;
        int count = 0;
        for (int y = 20; y < kHeight * 2 / 3 - 20; ++y) {
            for (int x = bit * kWidth / 8 + 10; x < (bit + 1) * kWidth / 8 - 10; ++x) {
                sum += grey[y * kWidth + x];
                ++count;
            }
        }
        const double mean = sum / count;
        if (mean > 80 && mean < 170) {
            return -1;
        }
        value = value * 2 + (mean >= 170 ? 1 : 0);
    }
    return value;
}

// Every picture FFmpeg decodes, with the time it shows it at.
struct Shown {
    double time;
    int counter;
};
std::vector<Shown> ffmpegPictures(const std::filesystem::path& file) {
    const std::string raw = runCommand("ffmpeg -v error -i '" + file.string() +
                                       "' -map 0:v:0 -fps_mode passthrough -pix_fmt gray -f rawvideo -");
    const auto frames = nlohmann::json::parse(
        runCommand("ffprobe -v error -of json -select_streams v:0 -show_entries frame=best_effort_timestamp_time '" +
                   file.string() + "'"),
        nullptr, false);
    std::vector<Shown> shown;
    const size_t size = static_cast<size_t>(kWidth) * kHeight;
    for (size_t i = 0; i < frames["frames"].size() && (i + 1) * size <= raw.size(); ++i) {
        shown.push_back({number(frames["frames"][i]["best_effort_timestamp_time"]),
                         readCounter(reinterpret_cast<const uint8_t*>(raw.data()) + i * size)});
    }
    return shown;
}

int gstreamerFirstPicture(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    std::filesystem::remove(scratch);
    runCommand("timeout 60 gst-launch-1.0 -q filesrc location='" + file.string() +
               "' ! decodebin ! videoconvert ! video/x-raw,format=GRAY8 ! filesink location='" + scratch.string() +
               "' 2>&1");
    std::ifstream in(scratch, std::ios::binary);
    std::vector<uint8_t> grey(static_cast<size_t>(kWidth) * kHeight);
    if (!in.read(reinterpret_cast<char*>(grey.data()), static_cast<std::streamsize>(grey.size()))) {
        return -2;
    }
    return readCounter(grey.data());
}

// The first picture a <video> in headless Chromium presents, as read from a canvas.
int chromiumFirstPicture(const std::filesystem::path& folder, const std::string& name) {
    std::ofstream(folder / "primera.html") << R"(<html><body><video id=v muted preload=auto></video><script>
const v = document.getElementById('v');
v.onerror = () => console.log('ZELVO-COUNTER -3');
v.requestVideoFrameCallback(() => {
  const c = document.createElement('canvas');
  c.width = )" << kWidth << "; c.height = " << kHeight
                                           << R"(;
  const g = c.getContext('2d');
  g.drawImage(v, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let value = 0;
  for (let bit = 0; bit < 8; ++bit) {
    let sum = 0, count = 0;
    for (let y = 20; y < c.height * 2 / 3 - 20; ++y)
      for (let x = bit * c.width / 8 + 10; x < (bit + 1) * c.width / 8 - 10; ++x) { sum += d[4 * (y * c.width + x) + 1]; ++count; }
    const mean = sum / count;
    if (mean > 80 && mean < 170) { console.log('ZELVO-COUNTER -1'); return; }
    value = value * 2 + (mean >= 170 ? 1 : 0);
  }
  console.log('ZELVO-COUNTER ' + value);
});
v.src = ')" << name << R"(';
</script></body></html>)";
    const std::string command =
        "sh -c 'echo $$; exec timeout 90 chromium --headless --no-sandbox --disable-gpu "
        "--disable-background-networking --allow-file-access-from-files --enable-logging=stderr --v=0 "
        "file://" + (folder / "primera.html").string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -4;
    }
    char line[8192];
    pid_t pid = 0;
    if (fgets(line, sizeof line, pipe) != nullptr) {
        pid = static_cast<pid_t>(std::atol(line));
    }
    int counter = -4;
    while (fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        if (const auto at = text.find("\"ZELVO-COUNTER "); at != std::string::npos) {
            counter = std::stoi(text.substr(at + 15));
            break;
        }
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
    }
    pclose(pipe);
    return counter;
}

// How much later the click of the picture change to `counter` sounds than that picture shows, as
// FFmpeg-based players time them; none when either is missing. The click is the first sound after a
// second of silence before the change.
std::optional<double> clickAfterPicture(const std::filesystem::path& file, int counter) {
    std::optional<double> shownAt;
    for (const Shown& picture : ffmpegPictures(file)) {
        if (picture.counter == counter) {
            shownAt = picture.time;
            break;
        }
    }
    const auto first = nlohmann::json::parse(
        runCommand("ffprobe -v error -of json -select_streams a:0 -read_intervals %+#1 -show_entries "
                   "frame=best_effort_timestamp_time '" + file.string() + "'"),
        nullptr, false);
    if (!shownAt || first["frames"].empty()) {
        return std::nullopt;
    }
    const double soundStart = number(first["frames"][0]["best_effort_timestamp_time"]);
    const std::vector<float> samples = decodeAudio(file, "a:0");
    auto i = static_cast<size_t>(std::max(0.0, (*shownAt - 1.0 - soundStart) * kRate));
    while (i < samples.size() && std::abs(samples[i]) < 0.2f) {
        ++i;
    }
    if (i == samples.size()) {
        return std::nullopt;
    }
    return soundStart + static_cast<double>(i) / kRate - *shownAt;
}

} // namespace

TEST(MediaEditTrim, StartsWithTheCutPictureInEveryReaderAndKeepsSoundInStep) {
    TempDir dir;
    const auto ours = dir.path() / "clase.mp4";
    writeCounterMovie(ours);
    // The same movie from an encoder set up otherwise (more reference pictures), so that the new
    // pictures' parameter sets cannot be those of the copied ones.
    const auto other = dir.path() / "otra.mp4";
    runCommand("ffmpeg -v error -i '" + ours.string() + "' -map 0 -c:a copy -c:v libx264 -preset medium "
               "-x264-params keyint=60:min-keyint=60:scenecut=0:bframes=0:ref=3 -fps_mode passthrough "
               "-enc_time_base:v -1 '" + other.string() + "'");
    ASSERT_TRUE(std::filesystem::exists(other));
    constexpr int kChange = kStill + 1; // the picture after the still slide, with its lone click

    struct Case {
        const char* what;
        const std::filesystem::path& source;
        double start;
        double end;
        int firstPicture;
        double firstCopied; // trimmed time from which every picture is the source's, untouched
    };
    const std::vector<Case> cases{
        {"inside the still slide", ours, 3.0, 5.8, kStill, frameTime(120) - 3.0},
        {"between two pictures, mid-group", ours, 1.25, 4.6, 37, frameTime(60) - 1.25},
        {"on a key frame", ours, 2.0, 5.0, 60, 0.0},
        {"10 ms before the still slide", ours, 2.49, 5.9, 74, frameTime(120) - 2.49},
        {"inside the still slide, other encoder settings", other, 3.0, 5.8, kStill, frameTime(120) - 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = dir.path() / "recorte.mp4";
        std::filesystem::remove(out);
        MediaEdit::trim(c.source, out, c.start, c.end);

        const auto videoPackets = probePackets(out, "v:0", true);
        const auto audioPackets = probePackets(out, "a:0");
        ASSERT_FALSE(videoPackets.empty());
        ASSERT_FALSE(audioPackets.empty());
        EXPECT_EQ(number(videoPackets[0]["pts_time"]), 0.0);
        EXPECT_NE(videoPackets[0]["flags"].get<std::string>().find('K'), std::string::npos);
        EXPECT_EQ(number(audioPackets[0]["pts_time"]), 0.0);
        for (const int64_t editStart : editListStarts(out)) {
            EXPECT_LE(editStart, 0) << "an edit list hides media";
        }

        // Every picture decodes, in order, from the one on screen at the cut on.
        const std::vector<Shown> pictures = ffmpegPictures(out);
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures.front().counter, c.firstPicture) << "FFmpeg";
        for (size_t i = 1; i < pictures.size(); ++i) {
            EXPECT_EQ(pictures[i].counter, pictures[i - 1].counter + 1) << "FFmpeg, at " << pictures[i].time << " s";
        }
        EXPECT_EQ(gstreamerFirstPicture(out, dir.path() / "gst.raw"), c.firstPicture) << "GStreamer";
        EXPECT_EQ(chromiumFirstPicture(dir.path(), "recorte.mp4"), c.firstPicture) << "Chromium";

        const std::optional<double> originalOffset = clickAfterPicture(c.source, kChange);
        const std::optional<double> offset = clickAfterPicture(out, kChange);
        ASSERT_TRUE(originalOffset && offset);
        EXPECT_NEAR(*offset, *originalOffset, 1024.0 / kRate) << "measured " << *offset << " s, source "
                                                               << *originalOffset << " s";

        // Only the start's group of pictures is encoded again; the first copied key frame may carry
        // the source's parameter sets in front.
        std::set<std::string> sourcePackets;
        for (const auto& p : probePackets(c.source, "v:0", true)) {
            sourcePackets.insert(p["data_hash"].get<std::string>());
        }
        for (const auto& p : videoPackets) {
            const double at = number(p["pts_time"]);
            if (at > c.firstCopied + 0.001 || (at >= c.firstCopied - 0.001 && c.source == ours)) {
                EXPECT_TRUE(sourcePackets.count(p["data_hash"].get<std::string>())) << "picture at " << at << " s";
            }
        }
        EXPECT_NEAR(number(probe(out)["format"]["duration"]), c.end - c.start, 0.05);
    }
}
