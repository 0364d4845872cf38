#include "platform/capture/ShareableContent.h"
#include "platform/core/HostClock.h"
#include "platform/media/FragmentedFile.h"
#include "recording/AudioMixer.h"
#include "recording/ScreenRecorder.h"
#include "TestSupport.h"
#include "DesktopFixture.h"

#include <QCoreApplication>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <numbers>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::ChangingWindow;
using test::env;
using test::Tone;

void showWindow(QWidget& window) {
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10s));
    test::pump(300ms);
}

QStringList probe(const std::filesystem::path& file, const QStringList& arguments) {
    QProcess process;
    process.start("ffprobe", QStringList{"-v", "error"} + arguments + QStringList{QString::fromStdString(file.string())});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split('\n', Qt::SkipEmptyParts);
}

ContentFilter wholeDisplay() {
    const ShareableContent content = ShareableContent::fetch().result();
    if (content.displays.empty()) {
        throw std::runtime_error("no display");
    }
    return ContentFilter(content.displays.front(), std::vector<CaptureWindow>{});
}

std::filesystem::path videosFolder() { return std::filesystem::path(env("HOME")) / "Videos"; }

TEST(ScreenRecorderX11, RecordsDisplaySystemSoundAndMicrophone) {
    ChangingWindow window(QRect(200, 200, 600, 400));
    showWindow(window);
    Tone system(env("ZELVO_TEST_SINK"), 440, 12);
    Tone microphone(env("ZELVO_TEST_MIC_SINK"), 1000, 12);
    test::pump(500ms);

    const auto url = videosFolder() / "prueba.mp4";
    auto recorder = ScreenRecorder::create();
    const double beforeStart = HostClock::now();
    auto started = recorder->start(wholeDisplay(), Size{1280, 720}, 30, true, env("ZELVO_TEST_MIC_SOURCE"), url);
    ASSERT_TRUE(test::waitUntil([&] { return started.isFinished(); }, 20s));
    started.waitForFinished();
    const double startedAt = HostClock::now();
    test::pump(5000ms);
    const double stoppedAt = HostClock::now();
    auto stopped = recorder->stop();
    ASSERT_TRUE(test::waitUntil([&] { return stopped.isFinished(); }, 30s));
    const double stopFinishedAt = HostClock::now();
    EXPECT_EQ(stopped.result(), url);

    const QStringList streams = probe(url, {"-show_entries", "stream=codec_name,codec_type,start_time", "-of", "csv=p=0"});
    // The picture, system sound, microphone and their mix, which saving keeps.
    ASSERT_EQ(streams.size(), 4) << streams.join(" | ").toStdString();
    EXPECT_TRUE(streams[0].startsWith("h264,video,"));
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(streams[i].startsWith("aac,audio,")) << streams[i].toStdString();
    }
    EXPECT_EQ(probe(url, {"-select_streams", "a:2", "-show_entries", "stream_tags=handler_name", "-of", "csv=p=0"}),
              QStringList({"Mezcla"}));
    const double videoStart = streams[0].section(',', 2).toDouble();
    for (int i = 1; i < 4; ++i) {
        EXPECT_NEAR(streams[i].section(',', 2).toDouble(), videoStart, 0.05) << streams[i].toStdString();
    }
    const QStringList duration = probe(url, {"-show_entries", "format=duration", "-of", "csv=p=0"});
    ASSERT_EQ(duration.size(), 1);
    // The file runs from the first frame to the stop. The picture starts after the sound, as the start
    // returns, so its first frame can come some tenths of a second later on a loaded machine; the stop is
    // taken when the recording's own queue gets to it, some time after the command.
    EXPECT_GE(duration[0].toDouble(), stoppedAt - startedAt - 0.5);
    EXPECT_LE(duration[0].toDouble(), stopFinishedAt - beforeStart);

    auto mixed = AudioMixer::mixIfNeeded(url);
    ASSERT_TRUE(test::waitUntil([&] { return mixed.isFinished(); }, 60s));
    const QStringList after = probe(url, {"-show_entries", "stream=codec_name,codec_type,sample_rate,channels", "-of",
                                          "csv=p=0"});
    EXPECT_EQ(after, QStringList({"h264,video", "aac,audio,48000,2"}));
    // The saved track holds both: the system sound's tone and the microphone's.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(url.string()), "-map", "0:a", "-ac", "1", "-f",
                            "f32le", "-"});
    ffmpeg.waitForFinished(60000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const auto count = static_cast<size_t>(raw.size()) / sizeof(float);
    ASSERT_GT(count, 48000u);
    const auto level = [&](double frequency) {
        std::complex<double> sum;
        for (size_t i = 0; i < count; ++i) {
            sum += static_cast<double>(samples[i]) * std::polar(1.0, -2 * std::numbers::pi * frequency * static_cast<double>(i) / 48000);
        }
        return 2 * std::abs(sum) / static_cast<double>(count);
    };
    const double quiet = level(700);
    EXPECT_GT(level(440), 20 * quiet) << "system sound";
    EXPECT_GT(level(1000), 20 * quiet) << "microphone";
}

// Run as a child process by the test below: records until it is killed.
TEST(ScreenRecorderCrash, ChildRecordsUntilKilled) {
    const std::string file = env("ZELVO_CRASH_FILE");
    if (file.empty()) {
        GTEST_SKIP() << "runs only as the child of KilledRecordingPlaysUpToItsLastTwoSeconds";
    }
    ChangingWindow window(QRect(200, 200, 600, 400));
    showWindow(window);
    auto recorder = ScreenRecorder::create();
    auto started = recorder->start(wholeDisplay(), Size{1280, 720}, 30, true, std::nullopt, file);
    ASSERT_TRUE(test::waitUntil([&] { return started.isFinished(); }, 20s));
    started.waitForFinished();
    std::cout << "GRABANDO" << std::endl;
    test::pump(120s);
}

TEST(ScreenRecorderCrash, KilledRecordingPlaysUpToItsLastTwoSeconds) {
    const auto file = videosFolder() / "interrumpida.mp4";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZELVO_CRASH_FILE", QString::fromStdString(file.string()));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ScreenRecorderCrash.ChildRecordsUntilKilled"});
    ASSERT_TRUE(test::waitUntil([&] { return child.readAllStandardOutput().contains("GRABANDO"); }, 30s));
    // Counted from the first fragment on the disk: on a loaded machine the first frame can come late.
    const auto onDisk = [&]() -> double {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return 0;
        }
        const auto extent = FragmentedFile::scan(fd);
        ::close(fd);
        return extent ? extent->seconds : 0;
    };
    double firstFragment = 0;
    ASSERT_TRUE(test::waitUntil([&] { return (firstFragment = onDisk()) > 0; }, 30s));
    const double startedAt = HostClock::now() - firstFragment;
    test::pump(6000ms);
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    const double recorded = HostClock::now() - startedAt;

    const QStringList packets = probe(file, {"-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0"});
    ASSERT_FALSE(packets.isEmpty());
    double last = 0;
    for (const QString& pts : packets) {
        last = std::max(last, pts.toDouble());
    }
    EXPECT_GE(last, recorded - 2.0);
    const QStringList decoded = probe(file, {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                             "stream=nb_read_frames", "-of", "csv=p=0"});
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_GE(decoded[0].toInt(), static_cast<int>(packets.size()) - 2);
}

} // namespace
} // namespace zelvo
