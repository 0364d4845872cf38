#include "ScreenRecorderFixture.h"

#include "platform/capture/CaptureError.h"
#include "platform/capture/synthetic/SyntheticCaptureBackend.h"
#include "recording/RecorderError.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zelvo {
namespace {

using namespace std::chrono_literals;
using test::FakeWriterState;

TEST(RecorderErrorTest, DescriptionsAreTheSpanishTexts) {
    EXPECT_EQ(RecorderError::writer("").localizedDescription(), "No se pudo escribir el video. ");
    EXPECT_EQ(RecorderError::writer("Formato de video no admitido.").localizedDescription(),
              "No se pudo escribir el video. Formato de video no admitido.");
    EXPECT_EQ(RecorderError::noSource("No se encontró la pantalla.").localizedDescription(),
              "No se encontró la pantalla.");
    EXPECT_EQ(RecorderError::noFrames().localizedDescription(), "La grabación terminó antes de capturar imagen.");
    EXPECT_EQ(RecorderError::noFrames().domain(), RecorderError::domain);
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override { CaptureBackend::setCurrent(backend); }
    void TearDown() override {
        recorder.reset();
        CaptureBackend::setCurrent(nullptr);
    }

    std::shared_ptr<ScreenRecorder> make() {
        recorder = ScreenRecorder::create({clock.function(), test::fakeWriterFactory(writer)});
        return recorder;
    }
    QFuture<void> start(bool systemAudio, std::optional<std::string> microphone, int fps = 30) {
        return recorder->start(test::displayFilter(), Size{640.6, 360.2}, fps, systemAudio, std::move(microphone),
                               dir.path() / "clase.mp4");
    }
    template <class F>
    static std::optional<Error> errorOf(F&& run) {
        try {
            run();
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    }

    test::TempDir dir;
    std::shared_ptr<test::ScriptedCaptureBackend> backend = std::make_shared<test::ScriptedCaptureBackend>();
    std::shared_ptr<FakeWriterState> writer = std::make_shared<FakeWriterState>();
    test::FakeClock clock;
    std::shared_ptr<ScreenRecorder> recorder;
};

TEST_F(Recorder, StartConfiguresTheStreamAndOnlyTheTracksThatExist) {
    struct Case {
        bool systemAudio;
        std::optional<std::string> microphone;
        bool refuseAudio;
        std::vector<StreamOutputType> sources;
        size_t tracks;
    };
    const std::vector<Case> cases = {
        {false, std::nullopt, false, {StreamOutputType::screen}, 1},
        // The sound starts before the picture, so the file's first frame finds it running.
        {true, "zelvo_mic", false, {StreamOutputType::audio, StreamOutputType::microphone, StreamOutputType::screen}, 3},
        // The sound starts before the writer says which tracks it takes; the file keeps the picture alone.
        {true, "zelvo_mic", true, {StreamOutputType::audio, StreamOutputType::microphone, StreamOutputType::screen}, 1},
    };
    for (const Case& c : cases) {
        backend = std::make_shared<test::ScriptedCaptureBackend>();
        CaptureBackend::setCurrent(backend);
        writer = std::make_shared<FakeWriterState>();
        writer->refuseAudio = c.refuseAudio;
        make();
        start(c.systemAudio, c.microphone, 60).waitForFinished();
        const auto made = backend->made();
        ASSERT_EQ(made.size(), c.sources.size());
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].type, c.sources[i]);
            const StreamConfiguration& config = made[i].configuration;
            if (made[i].type == StreamOutputType::screen) {
                EXPECT_EQ(config.width, 640);
                EXPECT_EQ(config.height, 360);
                EXPECT_EQ(config.minimumFrameInterval, MediaTime(1, 60));
                EXPECT_EQ(config.queueDepth, 6);
                EXPECT_EQ(config.pixelFormat, PixelFormat::nv12);
                EXPECT_TRUE(config.showsCursor);
            } else {
                EXPECT_TRUE(config.excludesCurrentProcessAudio);
                EXPECT_EQ(config.capturesAudio, c.systemAudio);
                EXPECT_EQ(config.captureMicrophone, c.microphone.has_value());
                EXPECT_EQ(config.microphoneCaptureDeviceID, c.microphone.value_or(""));
            }
        }
        EXPECT_EQ(writer->tracks.size(), c.tracks);
        recorder.reset();
    }
}

// Made ahead, the writer is taken by a start for the same picture and address, and made anew otherwise
// (the first one cancelled); the sound started ahead is the one start uses.
TEST_F(Recorder, WriterAndSoundMadeAheadAreTakenWhenTheyFit) {
    struct Case {
        Size prepared;
        int fps;
        size_t writers;
    };
    for (const Case& c : std::vector<Case>{{{640, 360}, 30, 1}, {{1280, 720}, 30, 2}, {{640, 360}, 60, 2}}) {
        backend = std::make_shared<test::ScriptedCaptureBackend>();
        CaptureBackend::setCurrent(backend);
        writer = std::make_shared<FakeWriterState>();
        auto writers = std::make_shared<std::atomic<size_t>>(0);
        recorder = ScreenRecorder::create(
            {clock.function(), [writers, make = test::fakeWriterFactory(writer)](const std::filesystem::path& url) {
                 ++*writers;
                 return make(url);
             }});
        recorder->startSound(true, std::nullopt).waitForFinished();
        recorder->prepareWriter(c.prepared, c.fps, dir.path() / "clase.mp4");
        start(false, "zelvo_mic", 30).waitForFinished();
        const auto made = backend->made();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].type, StreamOutputType::audio);
        EXPECT_EQ(made[1].type, StreamOutputType::screen);
        EXPECT_EQ(*writers, c.writers);
        // Each writer made takes the picture and the system sound; the last one is writing.
        EXPECT_EQ(writer->tracks.size(), 2 * c.writers);
        EXPECT_EQ(writer->status, RecordingWriter::Status::writing);
        recorder.reset();
    }
}

// A writer made ahead of the recording, before its sound and its file, is taken by the first writer the
// recording makes when picture, rate and sound match, and given the file then; otherwise a new one is made.
TEST_F(Recorder, EncodersMadeAheadAreTakenWhenTheRecordingFits) {
    struct Case {
        Size size;
        int fps;
        bool systemAudio;
        bool microphone;
        bool fileAtControlG; // prepareWriter names the file before start
        size_t writers;
        size_t tracks;
    };
    const std::vector<Case> cases = {
        {{640, 360}, 30, true, false, false, 1, 2}, {{640, 360}, 30, true, false, true, 1, 2},
        {{640, 360}, 60, true, false, true, 2, 4},  {{1280, 720}, 30, true, false, false, 2, 4},
        {{640, 360}, 30, false, false, false, 2, 3}, {{640, 360}, 30, true, true, false, 2, 5},
    };
    for (const Case& c : cases) {
        backend = std::make_shared<test::ScriptedCaptureBackend>();
        CaptureBackend::setCurrent(backend);
        writer = std::make_shared<FakeWriterState>();
        auto urls = std::make_shared<std::vector<std::filesystem::path>>();
        recorder = ScreenRecorder::create(
            {clock.function(), [urls, make = test::fakeWriterFactory(writer)](const std::filesystem::path& url) {
                 urls->push_back(url);
                 return make(url);
             }});
        recorder->prepareEncoders(c.size, c.fps, c.systemAudio, c.microphone);
        ASSERT_TRUE(test::waitUntil([&] { return writer->prepared == 1; }));
        EXPECT_TRUE(backend->made().empty()) << "nothing is captured before the recording";
        EXPECT_EQ(writer->status, RecordingWriter::Status::unknown);
        recorder->startSound(true, std::nullopt);
        const auto file = dir.path() / "clase.mp4";
        if (c.fileAtControlG) {
            recorder->prepareWriter(Size{640, 360}, 30, file);
        }
        start(true, std::nullopt, 30).waitForFinished();
        ASSERT_EQ(urls->size(), c.writers);
        EXPECT_EQ(urls->front(), std::filesystem::path()) << "made ahead without its file";
        EXPECT_EQ(writer->url, file);
        EXPECT_EQ(writer->tracks.size(), c.tracks);
        EXPECT_EQ(writer->status, RecordingWriter::Status::writing);
        recorder.reset();
    }
}

// A start given up after the writer was made ahead leaves no file: stopping (or dropping) the recorder
// cancels that writer.
TEST_F(Recorder, WriterMadeAheadIsCancelledWhenTheStartIsGivenUp) {
    for (const bool stopFirst : {true, false}) {
        writer = std::make_shared<FakeWriterState>();
        make();
        recorder->startSound(true, std::nullopt);
        recorder->prepareWriter(Size{640, 360}, 30, dir.path() / "clase.mp4");
        ASSERT_TRUE(test::waitUntil([&] { return writer->status == RecordingWriter::Status::writing; }));
        if (stopFirst) {
            EXPECT_EQ(errorOf([&] { recorder->stop().waitForFinished(); }), RecorderError::noFrames());
        }
        recorder.reset();
        // Cancelled on the pool, so the dropping thread does not wait for the file to go.
        EXPECT_TRUE(test::waitUntil([&] { return writer->status == RecordingWriter::Status::cancelled; }))
            << "status " << static_cast<int>(writer->status.load());
    }
}

TEST_F(Recorder, OverlayConfigurationTruncatesToWholePixelsOfAtLeastTwo) {
    make();
    struct Case {
        Size points;
        double scale;
        int width, height;
    };
    for (const Case& c : std::vector<Case>{{{0.4, 0.4}, 2, 2, 2}, {{100.7, 50.2}, 2, 201, 100}, {{320, 240}, 1, 320, 240}}) {
        const StreamConfiguration config = recorder->overlayConfig(c.points, c.scale);
        EXPECT_EQ(config.width, c.width);
        EXPECT_EQ(config.height, c.height);
        EXPECT_EQ(config.pixelFormat, PixelFormat::bgra);
        EXPECT_EQ(config.queueDepth, 3);
        EXPECT_FALSE(config.showsCursor);
        EXPECT_FALSE(config.capturesAudio);
    }
}

TEST_F(Recorder, WriterSetUpFailuresEndStartWithWriterErrors) {
    writer->refuseVideo = true;
    make();
    EXPECT_EQ(errorOf([&] { start(false, std::nullopt).waitForFinished(); }),
              RecorderError::writer("Formato de video no admitido."));

    writer = std::make_shared<FakeWriterState>();
    writer->failStart = true;
    make();
    EXPECT_EQ(errorOf([&] { start(false, std::nullopt).waitForFinished(); }), RecorderError::writer("disco lleno"));
    EXPECT_TRUE(backend->made().empty()) << "a stream was made after the writer failed";
}

TEST_F(Recorder, FailedCaptureStartCancelsTheWriter) {
    const Error refused = CaptureError::startFailed("prueba");
    backend->startError = refused;
    make();
    EXPECT_EQ(errorOf([&] { start(true, std::nullopt).waitForFinished(); }), refused);
    EXPECT_EQ(writer->status, RecordingWriter::Status::cancelled);
}

TEST_F(Recorder, FailedCaptureStartLeavesNoFileOnTheRealWriter) {
    SyntheticCaptureBackend::Options options;
    options.startError = CaptureError::startFailed("prueba");
    CaptureBackend::setCurrent(std::make_shared<SyntheticCaptureBackend>(options));
    recorder = ScreenRecorder::create();
    const auto url = dir.path() / "clase.mp4";
    EXPECT_TRUE(errorOf([&] {
        recorder->start(test::displayFilter(), Size{640, 360}, 30, true, std::nullopt, url).waitForFinished();
    }));
    EXPECT_FALSE(std::filesystem::exists(url));
}

TEST_F(Recorder, StreamAndWriterFailuresReachOnStopAtOnce) {
    std::mutex mutex;
    std::vector<MaybeError> reports;
    make();
    recorder->onStop = [&](const MaybeError& error) {
        std::scoped_lock lock(mutex);
        reports.push_back(error);
    };
    const auto count = [&] {
        std::scoped_lock lock(mutex);
        return reports.size();
    };
    start(true, std::nullopt).waitForFinished();
    ASSERT_TRUE(backend->deliver(StreamOutputType::screen, test::screenFrame(5)));
    ScreenRecorderProbe::settle(*recorder);

    const Error broken("prueba", 9, "falló el codificador");
    writer->fail(broken);
    ASSERT_TRUE(test::waitUntil([&] { return count() == 1; }, 5s));
    test::pump(100ms);
    EXPECT_EQ(count(), 1u) << "a writer failure is told once";
    EXPECT_EQ(reports[0], broken);
    EXPECT_EQ(errorOf([&] { recorder->stop().waitForFinished(); }), broken);

    // The main stream stopping by itself.
    backend = std::make_shared<test::ScriptedCaptureBackend>();
    CaptureBackend::setCurrent(backend);
    writer = std::make_shared<FakeWriterState>();
    auto second = ScreenRecorder::create({clock.function(), test::fakeWriterFactory(writer)});
    second->onStop = recorder->onStop;
    recorder = second;
    start(false, std::nullopt).waitForFinished();
    const Error lost = CaptureError::displayDisconnected();
    ASSERT_TRUE(backend->fail(lost));
    ASSERT_TRUE(test::waitUntil([&] { return count() == 2; }, 5s));
    EXPECT_EQ(reports[1], lost);
}

TEST_F(Recorder, OverlayFramesFeedTheCompositorAndAreNotWritten) {
    make();
    start(false, std::nullopt).waitForFinished();
    CaptureWindow window;
    window.windowID = 77;
    window.frame = Rect(100, 100, 200, 150);
    window.scale = 2;
    recorder->addOverlay(0, window).waitForFinished();
    EXPECT_EQ(backend->made().back().configuration.width, 400);

    recorder->zoom().update(Point{320, 180}, {ZoomProcessor::BubbleInfo(Rect(110, 110, 180, 130), true, 0, std::nullopt,
                                                                         window.frame, 0)});
    ASSERT_TRUE(backend->deliver(StreamOutputType::screen, test::screenFrame(5, FrameStatus::idle, 400, 300), 77));
    ScreenRecorderProbe::settle(*recorder);
    EXPECT_FALSE(recorder->zoom().needsProcessing()) << "an idle overlay frame was handed on";

    ASSERT_TRUE(backend->deliver(StreamOutputType::screen, test::screenFrame(5, FrameStatus::complete, 400, 300), 77));
    ScreenRecorderProbe::settle(*recorder);
    EXPECT_TRUE(recorder->zoom().needsProcessing());
    EXPECT_EQ(writer->track(0)->count(), 0u);

    recorder->resizeOverlay(0, Size{100.7, 50.2});
    recorder->resizeOverlay(5, Size{10, 10}); // never added: ignored
    ASSERT_TRUE(test::waitUntil([&] { return !backend->updates().empty(); }, 5s));
    test::pump(100ms);
    const auto updates = backend->updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].width, 201);
    EXPECT_EQ(updates[0].height, 100);
}

} // namespace
} // namespace zelvo
