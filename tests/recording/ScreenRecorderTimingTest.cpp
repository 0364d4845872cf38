#include "ScreenRecorderFixture.h"

#include "recording/RecorderError.h"
#include "settings/DiagLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::FakeWriterState;

class RecorderTiming : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureBackend::setCurrent(backend);
        DiagLog::setFile(dir.path() / "app.log");
    }
    void TearDown() override {
        recorder.reset();
        CaptureBackend::setCurrent(nullptr);
        DiagLog::setFile(std::nullopt);
    }

    void start(bool systemAudio, bool microphone) {
        recorder = ScreenRecorder::create({clock.function(), test::fakeWriterFactory(writer)});
        recorder->start(test::displayFilter(), Size{640, 360}, 30, systemAudio,
                        microphone ? std::optional<std::string>("zelvo_mic") : std::nullopt, dir.path() / "clase.mp4")
            .waitForFinished();
    }

    void deliver(StreamOutputType type, const SampleBuffer& sample) {
        ASSERT_TRUE(backend->deliver(type, sample));
        ScreenRecorderProbe::settle(*recorder);
    }
    void frame(double t) { deliver(StreamOutputType::screen, test::screenFrame(t)); }
    void pauseAt(double t) {
        clock.seconds = t;
        recorder->pause();
        ScreenRecorderProbe::settle(*recorder);
    }
    void resumeAt(double t) {
        clock.seconds = t;
        recorder->resume();
        ScreenRecorderProbe::settle(*recorder);
    }
    // A recording with system sound whose writer takes no sound: ten buffers stay queued from 5.01 s on.
    void queueSoundTheWriterDoesNotTake() {
        start(true, false);
        frame(5);
        writer->track(1)->ready = false;
        for (int i = 0; i < 10; ++i) {
            deliver(StreamOutputType::audio, test::soundBuffer(5.01 + 0.01 * i));
        }
    }
    std::filesystem::path stopAt(double t) {
        clock.seconds = t;
        return recorder->stop().result();
    }

    std::string lastLogLine() const {
        std::ifstream in(dir.path() / "app.log");
        std::string line;
        std::string last;
        while (std::getline(in, line)) {
            last = line;
        }
        return last.substr(last.find(' ') + 1);
    }

    test::TempDir dir;
    std::shared_ptr<test::ScriptedCaptureBackend> backend = std::make_shared<test::ScriptedCaptureBackend>();
    std::shared_ptr<FakeWriterState> writer = std::make_shared<FakeWriterState>();
    test::FakeClock clock;
    std::shared_ptr<ScreenRecorder> recorder;
};

void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-6) << what << " #" << i;
    }
}

struct Step {
    enum Kind { frame, sound, pause, resume } kind;
    double t;
};

struct TimingCase {
    const char* name;
    std::vector<Step> steps;
    double stopAt;
    std::vector<double> video; // file times, the held last picture included
    std::vector<double> sound;
};

TEST_F(RecorderTiming, FileTimesFollowTheFirstFramePausesAndStop) {
    const std::vector<TimingCase> cases = {
        {"first frame at zero", {{Step::frame, 5.0}, {Step::frame, 5.04}}, 5.1, {0, 0.04, 0.1}, {}},
        {"sound before the first frame is dropped",
         {{Step::sound, 4.9}, {Step::frame, 5.0}, {Step::sound, 4.99}, {Step::sound, 5.01}},
         5.1,
         {0, 0.1},
         {0.01}},
        // On a busy machine the first picture can reach the file after sound of its own time.
        {"sound of the first frame's time that came before it is kept",
         {{Step::sound, 4.98},
          {Step::sound, 5.0},
          {Step::sound, 5.01},
          {Step::frame, 5.0},
          {Step::sound, 5.02}},
         5.1,
         {0, 0.1},
         {0, 0.01, 0.02}},
        {"pause from 10 s to 15 s",
         {{Step::frame, 5},
          {Step::sound, 5.5},
          {Step::pause, 10},
          {Step::frame, 12},
          {Step::sound, 12},
          {Step::resume, 15},
          {Step::frame, 14.9},
          {Step::sound, 14.9},
          {Step::frame, 16},
          {Step::sound, 16}},
         17,
         {0, 6, 7},
         {0.5, 6}},
        {"pause before the first frame", {{Step::pause, 1}, {Step::resume, 2}, {Step::frame, 3}}, 3.5, {0, 0.5}, {}},
        {"second pause and stray resume change nothing",
         {{Step::frame, 5},
          {Step::resume, 6},
          {Step::frame, 7},
          {Step::pause, 8},
          {Step::pause, 9},
          {Step::resume, 10},
          {Step::frame, 11}},
         12,
         {0, 2, 4, 5},
         {}},
        {"stop while paused holds the picture to the pause",
         {{Step::frame, 5}, {Step::frame, 6}, {Step::pause, 10}},
         20,
         {0, 1, 5},
         {}},
        {"a frame at the time of the last one is dropped",
         {{Step::frame, 5}, {Step::frame, 5}, {Step::frame, 5.04}},
         5.1,
         {0, 0.04, 0.1},
         {}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        backend = std::make_shared<test::ScriptedCaptureBackend>();
        CaptureBackend::setCurrent(backend);
        writer = std::make_shared<FakeWriterState>();
        clock.seconds = 1.0;
        start(true, false);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::frame:
                frame(step.t);
                break;
            case Step::sound:
                deliver(StreamOutputType::audio, test::soundBuffer(step.t));
                break;
            case Step::pause:
                pauseAt(step.t);
                break;
            case Step::resume:
                resumeAt(step.t);
                break;
            }
        }
        EXPECT_EQ(stopAt(c.stopAt), dir.path() / "clase.mp4");
        ASSERT_EQ(writer->tracks.size(), 2u);
        EXPECT_EQ(writer->sessionStart, MediaTime::zero());
        expectTimes(writer->track(0)->times(), c.video, "video");
        expectTimes(writer->track(1)->times(), c.sound, "sound");
        EXPECT_EQ(writer->status, RecordingWriter::Status::completed);
        EXPECT_TRUE(writer->track(0)->finished && writer->track(1)->finished);
        recorder.reset();
    }
}

// On a busy machine the capture takes its time to stop: the held picture ends where the stop was asked, a
// moment the sound, which stops after the picture, always reaches.
TEST_F(RecorderTiming, TheHeldPictureEndsWhereTheStopWasAsked) {
    start(true, false);
    frame(5);
    deliver(StreamOutputType::audio, test::soundBuffer(5.5));
    backend->whileStopping = [this] { clock.seconds = clock.seconds + 0.5; };
    stopAt(6);
    expectTimes(writer->track(0)->times(), {0, 1}, "video");
}

TEST_F(RecorderTiming, StopWithoutACompleteFrameFailsWithNoFrames) {
    start(true, true);
    deliver(StreamOutputType::screen, test::screenFrame(5, FrameStatus::idle));
    deliver(StreamOutputType::audio, test::soundBuffer(5.1));
    try {
        stopAt(6);
        FAIL() << "stop succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(error, RecorderError::noFrames());
    }
    EXPECT_EQ(writer->status, RecordingWriter::Status::cancelled);
    EXPECT_EQ(writer->track(0)->count(), 0u);
}

TEST_F(RecorderTiming, DroppingARecorderWithoutStopKeepsItsFile) {
    start(false, false);
    frame(5);
    recorder.reset();
    EXPECT_EQ(writer->status, RecordingWriter::Status::completed);

    writer = std::make_shared<FakeWriterState>();
    start(false, false);
    recorder.reset();
    EXPECT_EQ(writer->status, RecordingWriter::Status::cancelled) << "nothing was recorded";
}

TEST_F(RecorderTiming, StatisticsLineCountsNothingWhenNothingWasLost) {
    start(false, false);
    for (int i = 0; i < 15; ++i) {
        frame(5 + i / 30.0);
    }
    stopAt(6);
    EXPECT_EQ(lastLogLine(),
              "grabación: audio en fila 0 veces · audio perdido 0 · cuadros saltados 0 · cuadros tardíos 0");
}

TEST_F(RecorderTiming, BusyVideoInputDropsAndCountsFrames) {
    start(false, false);
    frame(5);
    writer->track(0)->ready = false;
    frame(5 + 1 / 30.0);
    frame(5 + 2 / 30.0);
    writer->track(0)->ready = true;
    frame(5 + 3 / 30.0);
    stopAt(6);
    expectTimes(writer->track(0)->times(), {0, 0.1, 1.0}, "video");
    EXPECT_EQ(lastLogLine(),
              "grabación: audio en fila 0 veces · audio perdido 0 · cuadros saltados 2 · cuadros tardíos 0");
}

// The capture hands over a picture at every interval, unchanged ones too; a gap of n intervals
// between two of them counts n − 1 late pictures, a little jitter none.
TEST_F(RecorderTiming, CaptureGapsCountLatePictures) {
    start(false, false);
    frame(5);
    frame(5 + 1.4 / 30);
    frame(5 + 5.4 / 30); // four intervals after the one before: three late
    deliver(StreamOutputType::screen, test::screenFrame(5 + 6.4 / 30, FrameStatus::idle));
    frame(5 + 7.4 / 30);
    frame(5 + 10.4 / 30); // three intervals: two late
    stopAt(6);
    EXPECT_EQ(lastLogLine(),
              "grabación: audio en fila 0 veces · audio perdido 0 · cuadros saltados 0 · cuadros tardíos 5");
}

TEST_F(RecorderTiming, UnreadyAudioQueueKeepsTheNewest400Buffers) {
    start(false, true);
    frame(5);
    const auto mic = writer->track(1);
    mic->ready = false;
    for (int i = 0; i < 450; ++i) {
        deliver(StreamOutputType::microphone, test::soundBuffer(5.01 + 0.01 * i));
    }
    mic->ready = true;
    deliver(StreamOutputType::microphone, test::soundBuffer(5.01 + 0.01 * 450));
    const std::vector<double> times = mic->times();
    ASSERT_EQ(times.size(), 401u);
    EXPECT_NEAR(times.front(), 0.01 + 0.01 * 50, 1e-6); // the 50 oldest were pushed out
    EXPECT_NEAR(times.back(), 0.01 + 0.01 * 450, 1e-6);
    stopAt(10);
    EXPECT_EQ(lastLogLine(),
              "grabación: audio en fila 450 veces · audio perdido 50 · cuadros saltados 0 · cuadros tardíos 0");
}

TEST_F(RecorderTiming, StalledAudioAtStopIsGivenUpAfterTheBoundedDrain) {
    queueSoundTheWriterDoesNotTake();
    EXPECT_EQ(stopAt(6), dir.path() / "clase.mp4");
    EXPECT_EQ(writer->status, RecordingWriter::Status::completed);
    EXPECT_EQ(writer->track(1)->count(), 0u);
    // 9 arrivals found a buffer waiting, then 200 drain attempts at stop.
    EXPECT_EQ(lastLogLine(),
              "grabación: audio en fila 209 veces · audio perdido 10 · cuadros saltados 0 · cuadros tardíos 0");
}

// On a busy machine the sound encoder can fall seconds behind: the stop waits for it as long as it keeps
// taking sound, however long the whole drain lasts.
TEST_F(RecorderTiming, AudioQueuedAtStopReachesASlowWriter) {
    queueSoundTheWriterDoesNotTake();
    // One sample taken every 40 attempts: 400 attempts in all, twice what a writer taking nothing is given.
    writer->track(1)->roomEvery = 40;
    EXPECT_EQ(stopAt(6), dir.path() / "clase.mp4");
    EXPECT_EQ(writer->track(1)->count(), 10u);
    EXPECT_NE(lastLogLine().find("audio perdido 0 "), std::string::npos) << lastLogLine();
}

TEST_F(RecorderTiming, StillScreenIsRepeatedOnlyWhileTheCompositorAnimates) {
    start(false, false);
    clock.seconds = 5.0;
    frame(5.0);
    const auto video = writer->track(0);

    clock.seconds = 5.5;
    test::pump(300ms);
    ScreenRecorderProbe::settle(*recorder);
    EXPECT_EQ(video->count(), 1u) << "repeated without animation";

    recorder->zoom().setColumn(true, true);
    ASSERT_TRUE(test::waitUntil([&] { return video->count() == 2; }, 5s));
    test::pump(200ms);
    ScreenRecorderProbe::settle(*recorder);
    EXPECT_EQ(video->count(), 2u) << "repeated before 1.2 frame durations passed";

    clock.seconds = 5.6;
    ASSERT_TRUE(test::waitUntil([&] { return video->count() == 3; }, 5s));
    expectTimes(video->times(), {0, 0.5, 0.6}, "video");

    recorder->pause();
    clock.seconds = 7.0;
    test::pump(300ms);
    ScreenRecorderProbe::settle(*recorder);
    EXPECT_EQ(video->count(), 3u) << "repeated while paused";
}

// A busy machine hands each picture over well after its time stamp. While the compositor animates, the
// capture's unchanged intervals are repeated at their own times, and the timer does not step in with a
// repeat stamped later than the picture still on its way (which would then be dropped as out of order).
TEST_F(RecorderTiming, AnimatingCompositorRepeatsUnchangedIntervalsInStepWithTheCapture) {
    start(false, false);
    recorder->zoom().setColumn(true, true);
    const auto video = writer->track(0);
    const double i = 1.0 / 30;
    const double late = 0.05; // more than 1.2 intervals

    clock.seconds = 5.0 + late;
    frame(5.0);
    test::pump(150ms);
    clock.seconds = 5.0 + i + late;
    frame(5.0 + i);
    test::pump(150ms);
    clock.seconds = 5.0 + 2 * i + late;
    deliver(StreamOutputType::screen, test::screenFrame(5.0 + 2 * i, FrameStatus::idle));
    test::pump(150ms);
    ScreenRecorderProbe::settle(*recorder);
    expectTimes(video->times(), {0, i, 2 * i}, "video");
}

TEST_F(RecorderTiming, MicrophoneSoundPassesTheClickSuppressor) {
    start(false, true);
    frame(5);
    recorder->clicks().note(5.2);
    deliver(StreamOutputType::microphone, test::soundBuffer(5.2, 48, 0.5f));
    deliver(StreamOutputType::microphone, test::soundBuffer(6.0, 48, 0.5f));
    const auto mic = writer->track(1);
    ASSERT_EQ(mic->count(), 2u);
    std::scoped_lock lock(mic->mutex);
    EXPECT_NEAR(mic->appended[0].audioBuffer()->floats()[0], 0.5f * 0.08f, 1e-6);
    EXPECT_EQ(mic->appended[1].audioBuffer()->floats()[0], 0.5f);
}

} // namespace
} // namespace zelvo
