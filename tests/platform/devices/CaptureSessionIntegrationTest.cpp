#include "platform/core/HostClock.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/CaptureSources.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/GstCameraMonitor.h"
#include "platform/devices/SystemDeviceProvider.h"

#include "PipeWireCameraFixture.h"
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

bool listed(const std::vector<CaptureDevice>& devices, const QString& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const CaptureDevice& d) { return d.uniqueID == id; });
}

// The real devices for the whole test.
class CaptureSessionIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceDiscovery::setProvider(nullptr); }
};

} // namespace

TEST_F(CaptureSessionIntegrationTest, MeasuresTheRealMicrophone) {
    std::atomic<int> reports{0};
    CaptureSession session;
    session.setLevelHandler([&](double) { ++reports; });
    session.setInputs(std::nullopt, CaptureDevice{"zelvo_mic", "Micrófono", DeviceKind::audio});
    ASSERT_TRUE(session.hasAudioInput());
    session.startRunning();
    EXPECT_TRUE(test::waitUntil([&] { return reports >= 3; }, 20s));
    session.stopRunning();
}

TEST_F(CaptureSessionIntegrationTest, ShowsAPipeWireCameraAndNoticesWhenItVanishes) {
    if (!test::pipewireRuns()) {
        GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
    }
    QProcess publisher;
    ASSERT_TRUE(test::publishTestCamera(publisher));
    // Generous: with many test desktops starting at once, PipeWire and the publisher can take long.
    ASSERT_TRUE(test::waitUntil([] { return listed(DeviceDiscovery::provider()->cameras(), "camara_prueba"); }, 60s));
    // The node needs a moment after it appears before it takes a consumer.
    test::pump(500ms);

    std::atomic<int> interruptions{0};
    CaptureSession session;
    session.setInterruptionHandler([&] { ++interruptions; });
    session.setInputs(CaptureDevice{"camara_prueba", "Cámara de prueba", DeviceKind::video}, std::nullopt);
    ASSERT_TRUE(session.hasVideoInput());
    session.startRunning();
    ASSERT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 20s));
    EXPECT_EQ(session.preview()->frame()->width(), 1280);
    EXPECT_EQ(session.preview()->frame()->height(), 720);
    EXPECT_EQ(interruptions, 0);

    publisher.terminate();
    publisher.waitForFinished(10'000);
    EXPECT_TRUE(test::waitUntil([&] { return interruptions > 0; }, 20s));
    session.stopRunning();
}

// A PipeWire camera opened in its first moments can be left serving no consumer at all: the session opens
// one that has just appeared only once it has been listed for a second, and then gets its pictures.
TEST_F(CaptureSessionIntegrationTest, OpensAPipeWireCameraThatJustAppearedOnceItHasBeenListedASecond) {
    if (!test::pipewireRuns()) {
        GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
    }
    // Discovery is watching when the camera comes, as in the running program.
    DeviceDiscovery::provider()->cameras();
    QProcess publisher;
    ASSERT_TRUE(test::publishTestCamera(publisher, "camara_nueva", "Cámara nueva"));
    ASSERT_TRUE(test::waitUntil([] { return listed(DeviceDiscovery::provider()->cameras(), "camara_nueva"); }, 60s));
    CaptureSession session;
    const double before = HostClock::now();
    const double age = GstCameraMonitor::listedFor("camara_nueva");
    ASSERT_LT(age, 3600) << "the camera's coming was seen";
    session.setInputs(CaptureDevice{"camara_nueva", "Cámara nueva", DeviceKind::video}, std::nullopt);
    EXPECT_GE(HostClock::now() - before, 1.0 - age - 0.001);
    ASSERT_TRUE(session.hasVideoInput());
    session.startRunning();
    EXPECT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 20s));
    session.stopRunning();
    publisher.terminate();
    publisher.waitForFinished(10'000);
}

// A PipeWire camera whose node is not there keeps GStreamer's start waiting for good: the session gives
// it up after the time limit, names it, marks its picture lost, and does not try it again while
// discovery does not list it.
TEST_F(CaptureSessionIntegrationTest, GivesUpAPipeWireCameraThatDoesNotAnswer) {
    if (!test::pipewireRuns()) {
        GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
    }
    const CaptureDevice absent{"camara_ausente", "Cámara ausente", DeviceKind::video};
    std::atomic<int> interruptions{0};
    CaptureSession session;
    session.setInterruptionHandler([&] { ++interruptions; });
    session.setInputs(absent, std::nullopt);
    session.startRunning();
    ASSERT_TRUE(session.unansweredDevice().has_value());
    EXPECT_EQ(*session.unansweredDevice(), absent);
    EXPECT_FALSE(session.hasVideoInput());
    EXPECT_TRUE(session.preview()->signalLost());
    EXPECT_GT(interruptions, 0);
    EXPECT_FALSE(session.restart());

    session.removeInputs();
    EXPECT_FALSE(session.unansweredDevice().has_value());
}

// A PipeWire camera's frames are read in its own buffers, not copied into fresh memory each time; frames
// lent out for the recording are the session's own, so that keeping many of them, more than any camera has
// buffers, never holds the camera's pictures back.
TEST_F(CaptureSessionIntegrationTest, ReadsAPipeWireCamerasBuffersInPlaceAndLendsFramesOfItsOwn) {
    if (!test::pipewireRuns()) {
        GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
    }
    QProcess publisher;
    ASSERT_TRUE(test::publishTestCamera(publisher, "camara_prestada", "Cámara prestada"));
    ASSERT_TRUE(test::waitUntil([] { return listed(DeviceDiscovery::provider()->cameras(), "camara_prestada"); }, 60s));
    test::pump(500ms);
    const CaptureDevice camera{"camara_prestada", "Cámara prestada", DeviceKind::video};

    const CaptureSources::Opened opened = CaptureSources::camera(camera);
    ASSERT_NE(opened.element, nullptr);
    ASSERT_FALSE(opened.timedOut);
    GstElement* source = gst_bin_get_by_name(GST_BIN(opened.element), "source");
    ASSERT_NE(source, nullptr);
    gboolean copies = TRUE;
    g_object_get(source, "always-copy", &copies, nullptr);
    EXPECT_FALSE(copies);
    gst_object_unref(source);
    gst_element_set_state(opened.element, GST_STATE_NULL);
    gst_object_unref(opened.element);

    constexpr size_t kept = 40;
    std::mutex mutex;
    std::vector<PixelBufferRef> frames;
    CaptureSession session;
    session.setFrameHandler([&](PixelBufferRef frame) {
        std::lock_guard lock(mutex);
        if (frames.size() < kept) {
            frames.push_back(std::move(frame));
        }
    });
    session.setInputs(camera, std::nullopt);
    ASSERT_TRUE(session.hasVideoInput());
    ASSERT_TRUE(session.attachFrameOutput(false));
    session.startRunning();
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return frames.size();
    };
    EXPECT_TRUE(test::waitUntil([&] { return count() == kept; }, 60s)) << count() << " frames";
    {
        std::lock_guard lock(mutex);
        for (const PixelBufferRef& frame : frames) {
            EXPECT_EQ(frame->width(), 1280);
            EXPECT_EQ(frame->height(), 720);
            EXPECT_EQ(frame->format(), PixelFormat::nv12);
        }
    }
    session.stopRunning();
    session.removeInputs();
    // Kept past their pipeline, the frames still hold their pictures: the test card's bright left bar.
    std::lock_guard lock(mutex);
    EXPECT_GT(frames.front()->data(0)[0], 100);
    EXPECT_GT(frames.back()->data(0)[0], 100);
    publisher.terminate();
    publisher.waitForFinished(10'000);
}
