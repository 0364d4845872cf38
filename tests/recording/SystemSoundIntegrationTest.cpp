#include "platform/capture/ShareableContent.h"
#include "recording/ScreenRecorder.h"
#include "TestSupport.h"
#include "DesktopFixture.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::env;

constexpr int kRate = 48000;
// 20 ms holds a whole number of periods of every tone below, so each one is measured on its own.
constexpr int kWindow = 960;

struct ToneSpec {
    double frequency;
    double amplitude;
    int rate;
    int channels;
};

// Another program playing a sine tone into the default sink, in its own sample format. The server holds
// two seconds of it, so a player starved of the processor on a loaded machine never runs dry; one that
// did would put real holes into the sound it plays, which the recording would then faithfully keep.
class Player {
public:
    Player(const ToneSpec& tone, double seconds) {
        process_.start("pacat", {"--playback", QString::fromStdString("--device=" + env("ZELVO_TEST_SINK")),
                                 "--format=float32le", QStringLiteral("--rate=%1").arg(tone.rate),
                                 QStringLiteral("--channels=%1").arg(tone.channels), "--latency-msec=2000"});
        process_.waitForStarted(5000);
        const auto frames = static_cast<int>(seconds * tone.rate);
        QByteArray data(frames * tone.channels * static_cast<int>(sizeof(float)), Qt::Uninitialized);
        auto* samples = reinterpret_cast<float*>(data.data());
        for (int i = 0; i < frames; ++i) {
            const auto value = static_cast<float>(
                tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * i / tone.rate));
            for (int c = 0; c < tone.channels; ++c) {
                samples[i * tone.channels + c] = value;
            }
        }
        process_.write(data);
    }
    ~Player() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
};

// One channel of the system-sound track, decoded at 48 kHz.
std::vector<float> systemTrack(const std::filesystem::path& file, int channel) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-map", "0:a:0", "-f",
                            "f32le", "-ac", "2", "-ar", QString::number(kRate), "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const size_t frames = static_cast<size_t>(raw.size()) / (2 * sizeof(float));
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        out[i] = samples[2 * i + static_cast<size_t>(channel)];
    }
    return out;
}

// The amplitude of `frequency` in each 20 ms window.
std::vector<double> levels(const std::vector<float>& samples, double frequency) {
    std::vector<double> out;
    const double w = 2 * std::numbers::pi * frequency / kRate;
    for (size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
        std::complex<double> sum;
        for (int n = 0; n < kWindow; ++n) {
            sum += static_cast<double>(samples[start + static_cast<size_t>(n)]) * std::polar(1.0, -w * n);
        }
        out.push_back(2 * std::abs(sum) / kWindow);
    }
    return out;
}

// What is left of the sound after removing every sine of the given frequencies: near zero for a
// clean recording of those tones, a spike wherever the sound jumps (a hole, an overlap, a step).
std::vector<double> residual(const std::vector<float>& samples, const std::vector<double>& frequencies) {
    std::vector<double> signal(samples.begin(), samples.end());
    for (const double frequency : frequencies) {
        const double twoCos = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
        std::vector<double> next(signal.size(), 0.0);
        for (size_t n = 2; n < signal.size(); ++n) {
            next[n] = signal[n] - twoCos * signal[n - 1] + signal[n - 2];
        }
        signal = std::move(next);
    }
    return signal;
}

struct Measured {
    int jumps = 0;             // residual spikes
    double worstJump = 0;      // largest spike, relative to the loudest tone
    std::vector<double> lowDb; // per tone: the quietest window against the played level
    std::vector<double> highDb;
};

Measured measure(const std::vector<float>& track, const std::vector<ToneSpec>& tones) {
    Measured m;
    // The first 100 ms may hold the start of the sound; the last 100 ms the end of the encoding.
    const size_t edge = kRate / 10;
    if (track.size() < 4 * edge) {
        return m;
    }
    const std::vector<float> steady(track.begin() + static_cast<std::ptrdiff_t>(edge),
                                    track.end() - static_cast<std::ptrdiff_t>(edge));
    double loudest = 0;
    std::vector<double> frequencies;
    for (const ToneSpec& tone : tones) {
        const std::vector<double> level = levels(steady, tone.frequency);
        const auto [low, high] = std::minmax_element(level.begin(), level.end());
        m.lowDb.push_back(20 * std::log10(*low / tone.amplitude));
        m.highDb.push_back(20 * std::log10(*high / tone.amplitude));
        loudest = std::max(loudest, tone.amplitude);
        frequencies.push_back(tone.frequency);
    }
    const std::vector<double> rest = residual(steady, frequencies);
    // The filters need their own first samples to settle.
    for (size_t n = 2 * tones.size(); n < rest.size(); ++n) {
        const double jump = std::abs(rest[n]) / loudest;
        m.worstJump = std::max(m.worstJump, jump);
        if (jump > 0.02) {
            ++m.jumps;
        }
    }
    return m;
}

ContentFilter wholeDisplay() {
    const ShareableContent content = ShareableContent::fetch().result();
    if (content.displays.empty()) {
        throw std::runtime_error("no display");
    }
    return ContentFilter(content.displays.front(), std::vector<CaptureWindow>{});
}

// When the last picture of a recording is shown, in seconds: the moment the recording was stopped.
double lastPicture(const std::filesystem::path& file) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of",
                              "csv=p=0", QString::fromStdString(file.string())});
    ffprobe.waitForFinished(60000);
    double last = 0;
    for (const QByteArray& line : ffprobe.readAllStandardOutput().split('\n')) {
        last = std::max(last, line.trimmed().toDouble());
    }
    return last;
}

// Records the display with system sound for `seconds` while the tones play; gives the file.
std::filesystem::path recordWhilePlaying(const std::vector<ToneSpec>& tones, const std::string& name,
                                         std::chrono::milliseconds seconds = 5000ms) {
    std::vector<std::unique_ptr<Player>> players;
    for (const ToneSpec& tone : tones) {
        players.push_back(std::make_unique<Player>(tone, 10));
    }
    test::pump(500ms);
    const auto url = std::filesystem::path(env("HOME")) / "Videos" / name;
    auto recorder = ScreenRecorder::create();
    auto started = recorder->start(wholeDisplay(), Size{640, 360}, 30, true, std::nullopt, url);
    EXPECT_TRUE(test::waitUntil([&] { return started.isFinished(); }, 20s));
    started.waitForFinished();
    test::pump(seconds);
    auto stopped = recorder->stop();
    EXPECT_TRUE(test::waitUntil([&] { return stopped.isFinished(); }, 30s));
    return stopped.result();
}

class SystemSound : public ::testing::TestWithParam<std::vector<ToneSpec>> {};

TEST_P(SystemSound, IsRecordedAsPlayed) {
    test::ChangingWindow window(QRect(200, 200, 400, 300));
    ASSERT_TRUE(test::showAndSettle({&window}));
    const std::vector<ToneSpec>& tones = GetParam();
    const auto file = recordWhilePlaying(tones, "tono.mp4");
    for (int channel = 0; channel < 2; ++channel) {
        const std::vector<float> track = systemTrack(file, channel);
        ASSERT_GT(track.size(), static_cast<size_t>(4 * kRate)) << "canal " << channel;
        const Measured m = measure(track, tones);
        for (size_t i = 0; i < tones.size(); ++i) {
            std::cout << "canal " << channel << " tono " << tones[i].frequency << " Hz: nivel "
                      << m.lowDb[i] << " … " << m.highDb[i] << " dB\n";
            EXPECT_GT(m.lowDb[i], -1.0) << "canal " << channel << ", " << tones[i].frequency << " Hz";
            EXPECT_LT(m.highDb[i], 1.0) << "canal " << channel << ", " << tones[i].frequency << " Hz";
        }
        std::cout << "canal " << channel << ": " << m.jumps << " saltos, el mayor " << m.worstJump << "\n";
        EXPECT_EQ(m.jumps, 0) << "canal " << channel << ", el mayor " << m.worstJump;
    }
}

// Other programs' sound is mixed a little behind the picture; the stop must not leave that last stretch out.
TEST(SystemSoundEnd, ReachesTheLastPicture) {
    test::ChangingWindow window(QRect(200, 200, 400, 300));
    ASSERT_TRUE(test::showAndSettle({&window}));
    const ToneSpec tone{1000, 0.2, 48000, 2};
    const auto file = recordWhilePlaying({tone}, "final.mp4", 2500ms);
    const double end = lastPicture(file);
    ASSERT_GT(end, 2.0);
    // The tone's last peak: a 1 kHz sine passes half its level twice every millisecond.
    const std::vector<float> track = systemTrack(file, 0);
    size_t last = 0;
    for (size_t i = 0; i < track.size(); ++i) {
        if (std::abs(track[i]) > tone.amplitude / 2) {
            last = i + 1;
        }
    }
    const double toneEnd = static_cast<double>(last) / kRate;
    std::cout << "última imagen en " << end << " s, tono hasta " << toneEnd << " s\n";
    EXPECT_GT(toneEnd, end - 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SystemSound,
    ::testing::Values(std::vector<ToneSpec>{{1000, 0.2, 48000, 2}}, std::vector<ToneSpec>{{1000, 0.2, 44100, 1}},
                      std::vector<ToneSpec>{{1000, 0.2, 48000, 2}, {1500, 0.1, 44100, 1}}),
    [](const auto& info) {
        const auto& tones = info.param;
        if (tones.size() > 1) {
            return std::string("DosProgramas");
        }
        return tones[0].rate == 48000 ? std::string("Estereo48k") : std::string("Mono44k");
    });

} // namespace
} // namespace zelvo
