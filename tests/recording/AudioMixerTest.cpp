#include "recording/AudioMixer.h"

#include "platform/media/AssetWriter.h"
#include "platform/media/MediaInfo.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <future>
#include <numbers>
#include <thread>

namespace zelvo {
namespace {

constexpr int kRate = 48000;

void appendWhenReady(AssetWriterInput& input, const SampleBuffer& sample) {
    while (!input.isReadyForMoreMediaData()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(input.append(sample));
}

// A two-second recording: 320×240 video at 30 fps (when `video`) and one sine track per frequency; with
// `mixed`, also the track the writer mixes from them, as a recording with both sound tracks has.
void writeRecording(const std::filesystem::path& file, const std::vector<double>& tones, bool video = true,
                    bool mixed = false) {
    AssetWriter writer(file, FileType::mpeg4);
    std::shared_ptr<AssetWriterInput> videoInput;
    if (video) {
        VideoSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.averageBitRate = 1'000'000;
        videoInput = AssetWriterInput::video(settings);
        writer.add(videoInput);
    }
    std::vector<std::shared_ptr<AssetWriterInput>> audioInputs;
    for (size_t i = 0; i < tones.size(); ++i) {
        audioInputs.push_back(AssetWriterInput::audio(AudioSettings{}));
        writer.add(audioInputs.back());
    }
    if (mixed) {
        auto mix = AssetWriterInput::mix(AudioSettings{48000, 2, 192000}, audioInputs);
        ASSERT_TRUE(writer.canAdd(*mix));
        writer.add(mix);
    }
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    for (int n = 0; n < 60 && video; ++n) {
        auto pixels = PixelBuffer::allocate(320, 240, PixelFormat::bgra);
        QImage image = PixelBuffer::image(pixels);
        image.fill(QColor::fromHsv((n * 6) % 360, 200, 220));
        appendWhenReady(*videoInput, SampleBuffer(pixels, {MediaTime(1, 30), MediaTime(n, 30), MediaTime::invalid()}));
    }
    for (size_t track = 0; track < tones.size(); ++track) {
        for (int start = 0; start < 2 * kRate; start += 1024) {
            std::vector<float> samples(2048);
            for (int i = 0; i < 1024; ++i) {
                const auto v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * tones[track] * (start + i) / kRate));
                samples[2 * i] = samples[2 * i + 1] = v;
            }
            appendWhenReady(*audioInputs[track],
                            SampleBuffer(std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(samples, 2, kRate)),
                                         {MediaTime(1024, kRate), MediaTime(start, kRate), MediaTime::invalid()}));
        }
    }
    std::promise<void> done;
    writer.finishWriting([&] { done.set_value(); });
    done.get_future().wait();
    ASSERT_EQ(writer.status(), AssetWriter::Status::completed);
}

QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// The checksums of the compressed video packets, one line per packet.
QByteArray videoPackets(const std::filesystem::path& file) {
    return run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-map", "0:v", "-c", "copy", "-f",
                          "framemd5", "-"});
}

QByteArray fileHash(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

bool leftoverMixFile(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".mezcla-")) {
            return true;
        }
    }
    return false;
}

// Strength of one frequency in mono 16-bit sound (Goertzel), relative to full scale.
double toneLevel(const QByteArray& pcm, double frequency) {
    const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
    const size_t count = static_cast<size_t>(pcm.size()) / 2;
    const double w = 2 * std::numbers::pi * frequency / kRate;
    double s1 = 0;
    double s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s = samples[i] / 32768.0 + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / static_cast<double>(count);
}

TEST(AudioMixerTest, TwoTracksBecomeOneWithTheVideoPacketsUntouched) {
    test::TempDir dir;
    const auto file = dir.path() / "clase.mp4";
    writeRecording(file, {440, 1000});
    const QByteArray before = videoPackets(file);
    ASSERT_FALSE(before.isEmpty());

    AudioMixer::mixIfNeeded(file).waitForFinished();

    EXPECT_EQ(videoPackets(file), before);
    const QString streams = QString::fromUtf8(run(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name,sample_rate,channels", "-of", "csv=p=0",
                    QString::fromStdString(file.string())}));
    EXPECT_EQ(streams.trimmed().split('\n'), QStringList({"h264,video", "aac,audio,48000,2"})) << streams.toStdString();

    const QByteArray pcm = run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-map", "0:a",
                                          "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
    ASSERT_GT(pcm.size(), kRate);
    const double silent = toneLevel(pcm, 700);
    EXPECT_GT(toneLevel(pcm, 440), 20 * silent);
    EXPECT_GT(toneLevel(pcm, 1000), 20 * silent);
    EXPECT_FALSE(leftoverMixFile(dir.path()));
}

// One sound track decoded to mono float at 48 kHz.
std::vector<float> decoded(const std::filesystem::path& file, int track) {
    const QByteArray raw = run("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-map",
                                          QStringLiteral("0:a:%1").arg(track), "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    return std::vector<float>(samples, samples + raw.size() / static_cast<int>(sizeof(float)));
}

TEST(AudioMixerTest, ARecordingMixedWhileMadeKeepsThatMixAndTheVideoUntouched) {
    test::TempDir dir;
    const auto file = dir.path() / "clase.mp4";
    writeRecording(file, {440, 1000}, true, true);
    const QByteArray video = videoPackets(file);
    const std::vector<float> system = decoded(file, 0);
    const std::vector<float> microphone = decoded(file, 1);

    AudioMixer::mixIfNeeded(file).waitForFinished();

    EXPECT_EQ(videoPackets(file), video);
    const QString streams = QString::fromUtf8(run(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name,sample_rate,channels", "-of", "csv=p=0",
                    QString::fromStdString(file.string())}));
    EXPECT_EQ(streams.trimmed().split('\n'), QStringList({"h264,video", "aac,audio,48000,2"})) << streams.toStdString();
    // The saved sound is the sum of the two tracks, sample by sample, up to the coding's own noise.
    const std::vector<float> mix = decoded(file, 0);
    ASSERT_GT(mix.size(), static_cast<size_t>(kRate));
    ASSERT_LE(mix.size(), system.size() + 1024);
    double error = 0;
    double signal = 0;
    for (size_t i = 0; i < std::min({mix.size(), system.size(), microphone.size()}); ++i) {
        const double expected = static_cast<double>(system[i]) + microphone[i];
        error += (mix[i] - expected) * (mix[i] - expected);
        signal += expected * expected;
    }
    EXPECT_LT(std::sqrt(error / signal), 0.05);
    EXPECT_FALSE(leftoverMixFile(dir.path()));
}

TEST(AudioMixerTest, RecordingsWithNothingToMixAreLeftAlone) {
    struct Case {
        const char* name;
        std::vector<double> tones;
        bool video;
    };
    for (const Case& c : std::vector<Case>{{"system sound only", {440}, true},
                                           {"no sound", {}, true},
                                           {"no video", {440, 1000}, false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.path() / "clase.mp4";
        writeRecording(file, c.tones, c.video);
        const QByteArray hash = fileHash(file);
        AudioMixer::mixIfNeeded(file).waitForFinished();
        EXPECT_EQ(fileHash(file), hash);
        EXPECT_FALSE(leftoverMixFile(dir.path()));
    }
}

TEST(AudioMixerTest, WriteFailureHalfWayKeepsTheRecordingAndNoMixFile) {
    test::TempDir dir;
    const auto file = dir.path() / "clase.mp4";
    writeRecording(file, {440, 1000});
    const QByteArray hash = fileHash(file);

    // Files of this process may not grow past a third of the recording: the mixed copy fails half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(file) / 3);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AudioMixer::mixIfNeeded(file).waitForFinished();
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(fileHash(file), hash);
    const auto counts = MediaInfo::trackCounts(file);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->audio, 2);
    EXPECT_FALSE(leftoverMixFile(dir.path()));
}

} // namespace
} // namespace zelvo
