#include "CaptureFixture.h"
#include "TestSupport.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureStream.h"
#include "platform/capture/ScreenshotManager.h"
#include "platform/capture/ShareableContent.h"
#include "platform/capture/synthetic/SyntheticCaptureBackend.h"
#include "platform/capture/x11/CursorReader.h"
#include "platform/capture/x11/ExclusionPlan.h"
#include "platform/capture/x11/FrameStatusTracker.h"
#include "platform/capture/x11/PictureOps.h"
#include "platform/core/TaskPool.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zelvo;
using namespace zelvo::x11;
using namespace std::chrono_literals;

namespace {

int64_t areaOf(const std::vector<RepaintStep>& steps) {
    int64_t total = 0;
    for (const RepaintStep& s : steps) {
        total += int64_t{s.area.width} * s.area.height;
    }
    return total;
}

} // namespace

TEST(ExclusionPlan, RepaintsUnderExcludedWindowsFromTheWindowsAroundThem) {
    const PixelRect screen{0, 0, 1000, 800};
    struct Case {
        const char* name;
        std::vector<StackedWindow> stack;
        std::vector<RepaintStep> expected;
    };
    const std::vector<Case> cases = {
        {"nothing excluded", {{{10, 10, 100, 100}, false, true}}, {}},
        {"excluded over the background only",
         {{{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, true, {}}}},
        {"opaque window below covers it: start there, no background",
         {{{0, 0, 500, 500}, false, true}, {{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, false, {0}}}},
        {"a kept window above stays on top",
         {{{0, 0, 500, 500}, false, true},
          {{10, 10, 100, 100}, true, true},
          {{50, 50, 100, 100}, false, true}},
         {{{10, 10, 100, 100}, false, {0, 2}}}},
        {"translucent windows above an opaque cover all take part",
         {{{0, 0, 50, 50}, false, true},
          {{0, 0, 500, 500}, false, true},
          {{0, 0, 500, 500}, false, false},
          {{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, false, {1, 2}}}},
        {"partly covered: background first",
         {{{0, 0, 60, 60}, false, true}, {{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, true, {0}}}},
        {"clipped to the screen", {{{900, 700, 300, 300}, true, true}}, {{{900, 700, 100, 100}, true, {}}}},
        // A full-screen window shaped to a few strokes shows the screen below everywhere else.
        {"a shaped window over all of it covers only where its shape does",
         {{{0, 0, 1000, 800}, false, true},
          {{0, 0, 1000, 800}, false, true, std::vector<PixelRect>{{20, 20, 10, 10}, {500, 500, 10, 10}}},
          {{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, false, {0, 1}}}},
        {"a shape that misses the area leaves the window out",
         {{{0, 0, 1000, 800}, false, true},
          {{0, 0, 1000, 800}, false, true, std::vector<PixelRect>{{500, 500, 10, 10}}},
          {{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, false, {0}}}},
        {"a window shaped to nothing shows nothing",
         {{{0, 0, 1000, 800}, false, true, std::vector<PixelRect>{}}, {{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, true, {}}}},
        {"one rectangle of the shape holding the area covers it",
         {{{0, 0, 50, 50}, false, true},
          {{0, 0, 1000, 800}, false, true, std::vector<PixelRect>{{0, 0, 200, 200}, {500, 500, 10, 10}}},
          {{10, 10, 100, 100}, true, true}},
         {{{10, 10, 100, 100}, false, {1}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planRepaint(c.stack, screen), c.expected) << c.name;
    }
}

TEST(ExclusionPlan, OverlappingExcludedWindowsGiveDisjointAreasCoveringTheirUnion) {
    const std::vector<StackedWindow> stack = {{{100, 100, 300, 200}, true, true},
                                              {{200, 150, 300, 300}, true, true},
                                              {{150, 120, 50, 50}, true, true}};
    const auto steps = planRepaint(stack, {0, 0, 1000, 1000});
    // Union: 300×200 + 300×300 − overlap 200×150; the third lies inside the first.
    EXPECT_EQ(areaOf(steps), 300 * 200 + 300 * 300 - 200 * 150);
    for (size_t i = 0; i < steps.size(); ++i) {
        for (size_t j = i + 1; j < steps.size(); ++j) {
            EXPECT_TRUE(steps[i].area.intersected(steps[j].area).isEmpty());
        }
    }
}

// What a redirection leaves unpainted that the picture would show: a kept window's parts under the
// excluded windows above it, and nothing of windows above them or of the excluded ones.
TEST(ExclusionPlan, HiddenPartsAreWhereExcludedWindowsLieAboveAKeptWindow) {
    const PixelRect screen{0, 0, 1000, 800};
    struct Case {
        const char* name;
        std::vector<StackedWindow> stack;
        std::vector<std::vector<PixelRect>> expected;
    };
    const std::vector<Case> cases = {
        {"nothing excluded", {{{0, 0, 500, 500}, false, true}, {{10, 10, 100, 100}, false, true}}, {{}, {}}},
        {"under an excluded window",
         {{{0, 0, 500, 500}, false, true}, {{400, 450, 200, 100}, true, true}},
         {{{400, 450, 100, 50}}, {}}},
        {"a kept window above the excluded one is not hidden",
         {{{0, 0, 500, 500}, true, true}, {{10, 10, 100, 100}, false, true}},
         {{}, {}}},
        {"two excluded windows above, and one below that hides nothing",
         {{{0, 0, 60, 60}, true, true},
          {{0, 0, 500, 500}, false, false},
          {{10, 10, 20, 20}, true, true},
          {{300, 300, 50, 50}, true, true}},
         {{}, {{10, 10, 20, 20}, {300, 300, 50, 50}}, {}, {}}},
        {"clipped to the display",
         {{{800, 600, 400, 400}, false, true}, {{900, 700, 300, 300}, true, true}},
         {{{900, 700, 100, 100}}, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hiddenByExcluded(c.stack, screen), c.expected) << c.name;
    }
}

TEST(FrameStatusTracker, CompleteOnlyWhenDamageOrTheCursorChangeTheArea) {
    FrameStatusTracker tracker({100, 100, 800, 600});
    tracker.setTracksCursor(true);
    EXPECT_TRUE(tracker.takeChanged()) << "the first frame";
    EXPECT_FALSE(tracker.takeChanged());

    tracker.noteDamage({0, 0, 50, 50}); // another display
    EXPECT_FALSE(tracker.takeChanged());
    tracker.noteDamage({850, 650, 100, 100});
    EXPECT_TRUE(tracker.takeChanged());

    tracker.noteCursor(400, 300, 7);
    EXPECT_TRUE(tracker.takeChanged()) << "first pointer reading";
    tracker.noteCursor(400, 300, 7);
    EXPECT_FALSE(tracker.takeChanged()) << "pointer still";
    tracker.noteCursor(401, 300, 7);
    EXPECT_TRUE(tracker.takeChanged());
    tracker.noteCursor(401, 300, 8);
    EXPECT_TRUE(tracker.takeChanged()) << "new cursor image";
    tracker.noteCursor(2000, 300, 8);
    EXPECT_TRUE(tracker.takeChanged()) << "leaving: the image must go";
    tracker.noteCursor(2100, 400, 8);
    EXPECT_FALSE(tracker.takeChanged()) << "moving far outside";

    tracker.setTracksCursor(false);
    EXPECT_TRUE(tracker.takeChanged()) << "the cursor left the picture";
    tracker.noteCursor(500, 500, 9);
    EXPECT_FALSE(tracker.takeChanged());
}

TEST(CursorReader, KeepsTheLastImageThroughBriefOneByOneAnswers) {
    CursorReader cursor;
    const std::vector<uint32_t> arrow(16 * 16, 0xFF000000u);
    const std::vector<uint32_t> dot(1, 0u);
    cursor.take({100, 200, 1, 1, 16, 16, 3, arrow});
    EXPECT_EQ(cursor.width(), 16);
    EXPECT_EQ(cursor.imageX(), 99);

    // Right after a change XFixes may answer 1×1 for a moment: the arrow stays, the position follows.
    for (int i = 1; i < CursorReader::tinyAnswersTrusted; ++i) {
        cursor.take({110, 210, 0, 0, 1, 1, 4, dot});
        EXPECT_EQ(cursor.width(), 16) << i;
        EXPECT_EQ(cursor.serial(), 3u);
        EXPECT_EQ(cursor.x(), 110);
    }
    // An answer that persists is the real cursor (an invisible pointer).
    cursor.take({110, 210, 0, 0, 1, 1, 4, dot});
    EXPECT_EQ(cursor.width(), 1);
    EXPECT_EQ(cursor.serial(), 4u);

    cursor.take({110, 210, 2, 2, 24, 24, 5, std::vector<uint32_t>(24 * 24, 0xFFFFFFFFu)});
    EXPECT_EQ(cursor.width(), 24);
    EXPECT_EQ(cursor.pixels().size(), 24u * 24u);
}

TEST(ContentFilter, ExcludesWindowsByIdOrByApplicationWithExceptions) {
    const CaptureDisplay display = SyntheticCaptureBackend::display(1920, 1080);
    CaptureWindow board;
    board.windowID = 42;
    CaptureWindow other;
    other.windowID = 43;
    const ContentFilter byApplication(display, std::vector<CaptureApplication>{{1234}}, {board});
    EXPECT_TRUE(byApplication.excludes(77, 1234)) << "any window of the application, also new ones";
    EXPECT_FALSE(byApplication.excludes(42, 1234)) << "excepted";
    EXPECT_FALSE(byApplication.excludes(77, 999));
    EXPECT_FALSE(byApplication.excludes(77, 0)) << "unknown owner";

    const ContentFilter byWindow(display, std::vector<CaptureWindow>{other});
    EXPECT_TRUE(byWindow.excludes(43, 0));
    EXPECT_FALSE(byWindow.excludes(42, 1234));

    EXPECT_FALSE(ContentFilter(board).excludes(42, 0)) << "a window filter excludes nothing";
    EXPECT_EQ(byApplication.contentRect(), display.frame);
}

TEST(PictureOps, BlendsPremultipliedAndClipsCursorsAtTheEdges) {
    std::vector<uint32_t> pixels(4 * 4, 0xFF000000u | 0x00FF00u); // opaque green, BGRA words
    const PictureView picture{reinterpret_cast<uint8_t*>(pixels.data()), 16, 4, 4};
    // Half-transparent white (premultiplied 128) over green, placed so only one pixel lands inside.
    const std::vector<uint32_t> cursor(2 * 2, 0x80808080u);
    drawCursor(picture, -1, -1, cursor, 2, 2);
    const auto* p = reinterpret_cast<const uint8_t*>(&pixels[0]);
    EXPECT_EQ(p[0], 128);              // blue: 128 + 0
    EXPECT_NEAR(p[1], 128 + 127, 1);   // green: 128 + 255 × 127/255
    EXPECT_EQ(p[3], 255);              // alpha stays opaque
    EXPECT_EQ(pixels[1], 0xFF00FF00u); // untouched
    drawCursor(picture, 3, 3, cursor, 2, 2);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&pixels[15])[0], 128);
    drawCursor(picture, 10, 10, cursor, 2, 2); // wholly outside: nothing, no crash
}

TEST(PictureOps, CutToAShapeClearsWhatLiesOutsideIt) {
    // Alpha left undefined (0x12) by a window without an alpha channel.
    std::vector<uint32_t> pixels(5 * 3, 0x12345678u);
    const PictureView picture{reinterpret_cast<uint8_t*>(pixels.data()), 20, 5, 3};
    // Overlapping rectangles, one reaching past the picture's right edge; the last row outside all.
    const std::vector<PixelRect> shape{{1, 0, 2, 2}, {2, 1, 9, 1}};
    cutToShape(picture, shape, true);
    const std::vector<uint32_t> expected{
        0, 0xFF345678u, 0xFF345678u, 0,           0,
        0, 0xFF345678u, 0xFF345678u, 0xFF345678u, 0xFF345678u,
        0, 0,           0,           0,           0,
    };
    EXPECT_EQ(pixels, expected);
    cutToShape(picture, std::vector<PixelRect>{}, false);
    EXPECT_EQ(pixels, std::vector<uint32_t>(15, 0u));
}

namespace {

// Installs a synthetic backend for one test.
class SyntheticCapture : public ::testing::Test {
protected:
    void install(SyntheticCaptureBackend::Options options) {
        CaptureBackend::setCurrent(std::make_shared<SyntheticCaptureBackend>(std::move(options)));
    }
    void TearDown() override { CaptureBackend::setCurrent(nullptr); }

    const CaptureDisplay display = SyntheticCaptureBackend::display(64, 48);
};

} // namespace

TEST_F(SyntheticCapture, DeliversEachOutputOnItsQueueWithTheStatusSequence) {
    SyntheticCaptureBackend::Options options;
    options.framesPerSecond = 50;
    options.statuses = {FrameStatus::complete, FrameStatus::idle, FrameStatus::idle};
    install(options);

    std::mutex mutex;
    PixelBufferRef lastComplete;
    bool idleRepeatsLast = true;
    int64_t sizeMismatches = 0;
    auto screen = std::make_shared<test::SampleProbe>([&](const SampleBuffer& s, StreamOutputType) {
        std::scoped_lock lock(mutex);
        if (s.frameStatus() == FrameStatus::complete) {
            lastComplete = s.pixelBuffer();
        } else if (s.pixelBuffer() != lastComplete) {
            idleRepeatsLast = false;
        }
        sizeMismatches += s.pixelBuffer()->width() != 64 || s.pixelBuffer()->height() != 48;
    });
    std::vector<double> starts;
    std::vector<double> ends;
    auto audio = std::make_shared<test::SampleProbe>([&](const SampleBuffer& s, StreamOutputType type) {
        EXPECT_EQ(type, StreamOutputType::audio);
        std::scoped_lock lock(mutex);
        starts.push_back(s.presentationTime().seconds());
        ends.push_back((s.presentationTime() + s.duration()).seconds());
    });
    auto microphone = std::make_shared<test::SampleProbe>();
    SerialQueue videoQueue("zelvo.prueba.video");
    SerialQueue soundQueue("zelvo.prueba.sonido");
    screen->queue = &videoQueue;
    audio->queue = &soundQueue;
    microphone->queue = &soundQueue;

    StreamConfiguration configuration;
    configuration.capturesAudio = true;
    configuration.captureMicrophone = true;
    configuration.microphoneCaptureDeviceID = "mic";
    CaptureStream stream(ContentFilter(display, std::vector<CaptureWindow>{}), configuration);
    stream.addStreamOutput(screen, StreamOutputType::screen, videoQueue);
    stream.addStreamOutput(audio, StreamOutputType::audio, soundQueue);
    stream.addStreamOutput(microphone, StreamOutputType::microphone, soundQueue);
    test::await(stream.startCapture());
    EXPECT_TRUE(stream.isRunning());
    test::pump(600ms);
    test::await(stream.stopCapture());
    videoQueue.sync([] {});
    soundQueue.sync([] {});

    EXPECT_FALSE(screen->wrongQueue || audio->wrongQueue || microphone->wrongQueue);
    EXPECT_EQ(screen->lastStream.load(), &stream);
    EXPECT_GE(screen->complete.load(), 3);
    EXPECT_NEAR(screen->idle.load(), 2 * screen->complete.load(), 2);
    EXPECT_TRUE(idleRepeatsLast);
    EXPECT_EQ(sizeMismatches, 0);
    EXPECT_GT(microphone->sound.load(), 0);
    ASSERT_GT(starts.size(), 5u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_NEAR(starts[i], ends[i - 1], 1e-6);
    }

    // Nothing arrives once stopped.
    const int delivered = screen->complete + screen->idle;
    test::pump(100ms);
    videoQueue.sync([] {});
    EXPECT_EQ(screen->complete + screen->idle, delivered);
}

TEST_F(SyntheticCapture, SoundOutputsStaySilentUnlessConfigured) {
    install({});
    auto audio = std::make_shared<test::SampleProbe>();
    SerialQueue queue("zelvo.prueba.sonido");
    CaptureStream stream(ContentFilter(display, std::vector<CaptureWindow>{}), StreamConfiguration{});
    stream.addStreamOutput(audio, StreamOutputType::audio, queue);
    stream.addStreamOutput(audio, StreamOutputType::microphone, queue);
    test::await(stream.startCapture());
    test::pump(200ms);
    test::await(stream.stopCapture());
    queue.sync([] {});
    EXPECT_EQ(audio->sound.load(), 0);
}

TEST_F(SyntheticCapture, StartFailureReachesTheAwaiterAsTheSameError) {
    SyntheticCaptureBackend::Options options;
    options.startError = CaptureError::noX11Display();
    install(options);
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(ContentFilter(display, std::vector<CaptureWindow>{}), StreamConfiguration{});
    stream.addStreamOutput(std::make_shared<test::SampleProbe>(), StreamOutputType::screen, queue);
    try {
        test::await(stream.startCapture());
        FAIL() << "start succeeded";
    } catch (const Error& error) {
        EXPECT_EQ(error, CaptureError::noX11Display());
        EXPECT_EQ(error.code(), CaptureError::userDeclined);
    }
    EXPECT_FALSE(stream.isRunning());
}

TEST_F(SyntheticCapture, FailureStopsTheStreamAndTellsTheDelegateOnce) {
    SyntheticCaptureBackend::Options options;
    options.framesPerSecond = 60;
    options.failure = CaptureError::displayDisconnected();
    options.failAfterSeconds = 0.15;
    install(options);
    auto delegate = std::make_shared<test::StopProbe>();
    auto screen = std::make_shared<test::SampleProbe>();
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(ContentFilter(display, std::vector<CaptureWindow>{}), StreamConfiguration{},
                         delegate);
    stream.addStreamOutput(screen, StreamOutputType::screen, queue);
    test::await(stream.startCapture());
    ASSERT_TRUE(test::waitUntil([&] { return delegate->stoppedError().has_value(); }, 5s));
    EXPECT_EQ(*delegate->stoppedError(), CaptureError::displayDisconnected());
    EXPECT_EQ(delegate->stoppedStream, &stream);
    EXPECT_TRUE(test::waitUntil([&] { return !stream.isRunning(); }, 5s));
    EXPECT_GT(screen->complete.load(), 0);
    EXPECT_THROW(test::await(stream.stopCapture()), Error);
}

TEST_F(SyntheticCapture, OutputsAreFixedOnceRunningAndResizesApplyToLaterFrames) {
    SyntheticCaptureBackend::Options options;
    options.framesPerSecond = 60;
    install(options);
    std::atomic<int> lastWidth{0};
    auto screen = std::make_shared<test::SampleProbe>(
        [&](const SampleBuffer& s, StreamOutputType) { lastWidth = s.pixelBuffer()->width(); });
    SerialQueue queue("zelvo.prueba.burbujas");
    CaptureWindow window;
    window.windowID = 5;
    window.frame = Rect(10, 10, 100.7, 50.2);
    window.scale = 2;
    StreamConfiguration configuration;
    CaptureStream stream{ContentFilter(window), configuration};
    stream.addStreamOutput(screen, StreamOutputType::screen, queue);
    EXPECT_THROW(stream.addStreamOutput(screen, StreamOutputType::screen, queue), Error);
    test::await(stream.startCapture());
    EXPECT_THROW(
        stream.addStreamOutput(std::make_shared<test::SampleProbe>(), StreamOutputType::audio, queue), Error);
    EXPECT_THROW(test::await(stream.startCapture()), Error);

    EXPECT_TRUE(test::waitUntil([&] { return lastWidth == 201; }, 5s)) << "window's pixel size";
    configuration.width = 40;
    configuration.height = 20;
    test::await(stream.updateConfiguration(configuration));
    EXPECT_TRUE(test::waitUntil([&] { return lastWidth == 40; }, 5s));
    EXPECT_EQ(stream.configuration(), configuration);
}

TEST_F(SyntheticCapture, DestroyingARunningStreamStopsIt) {
    SyntheticCaptureBackend::Options options;
    options.framesPerSecond = 100;
    install(options);
    auto screen = std::make_shared<test::SampleProbe>();
    SerialQueue queue("zelvo.prueba.video");
    {
        CaptureStream stream(ContentFilter(display, std::vector<CaptureWindow>{}), StreamConfiguration{});
        stream.addStreamOutput(screen, StreamOutputType::screen, queue);
        test::await(stream.startCapture());
        test::pump(100ms);
    }
    queue.sync([] {});
    const int delivered = screen->complete;
    EXPECT_GT(delivered, 0);
    test::pump(100ms);
    queue.sync([] {});
    EXPECT_EQ(screen->complete.load(), delivered);
}

TEST_F(SyntheticCapture, ShareableContentComesFromTheInstalledBackend) {
    SyntheticCaptureBackend::Options options;
    options.content.displays = {display};
    CaptureWindow own;
    own.windowID = 9;
    own.owningApplication = CaptureApplication{getpid()};
    CaptureWindow foreign;
    foreign.windowID = 10;
    foreign.owningApplication = CaptureApplication{1};
    options.content.windows = {own, foreign};
    options.content.applications = {{1}, {getpid()}};
    install(options);
    const ShareableContent content = test::await(ShareableContent::fetch());
    EXPECT_EQ(content.displays, std::vector<CaptureDisplay>{display});
    EXPECT_EQ(content.ownWindows(), std::vector<CaptureWindow>{own});
    EXPECT_EQ(content.ownApplications(), std::vector<CaptureApplication>{{getpid()}});

    options.contentError = CaptureError::noX11Display();
    install(options);
    EXPECT_THROW(test::await(ShareableContent::fetch()), Error);
}

TEST_F(SyntheticCapture, ScreenshotIsOneCompletePictureAtTheConfiguredSize) {
    SyntheticCaptureBackend::Options options;
    options.framesPerSecond = 60;
    options.statuses = {FrameStatus::idle, FrameStatus::complete};
    install(options);
    StreamConfiguration configuration;
    configuration.width = 32;
    configuration.height = 24;
    const PixelBufferRef picture = test::await(
        ScreenshotManager::captureImage(ContentFilter(display, std::vector<CaptureWindow>{}), configuration));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 32);
    EXPECT_EQ(picture->height(), 24);

    options.startError = CaptureError::noX11Display();
    install(options);
    EXPECT_THROW(test::await(ScreenshotManager::captureImage(
                     ContentFilter(display, std::vector<CaptureWindow>{}), configuration)),
                 Error);
}

TEST_F(SyntheticCapture, CallersOnAFullSharedPoolCanWaitForStartAndStop) {
    install({});
    // The recorder starts and stops streams from the shared pool and waits there; with that pool down to
    // one thread, the stream's own work must still find a thread.
    QThreadPool* shared = QThreadPool::globalInstance();
    const int threads = shared->maxThreadCount();
    shared->setMaxThreadCount(1);
    auto screen = std::make_shared<test::SampleProbe>();
    SerialQueue queue("zelvo.prueba.video");
    CaptureStream stream(ContentFilter(display, std::vector<CaptureWindow>{}), StreamConfiguration{});
    stream.addStreamOutput(screen, StreamOutputType::screen, queue);
    QFuture<void> run = runOnPool([&] {
        stream.startCapture().waitForFinished();
        stream.stopCapture().waitForFinished();
    });
    const bool finished = test::waitUntil([&] { return run.isFinished(); }, 5s);
    shared->setMaxThreadCount(threads);
    ASSERT_TRUE(finished);
    run.waitForFinished();
}
