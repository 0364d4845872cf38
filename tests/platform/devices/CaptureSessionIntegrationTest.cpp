#include "platform/core/HostClock.h"
#include "platform/devices/CaptureSession.h"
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
