#include "cameras/CameraManager.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"

#include "SlowOpeningFixture.h"
#include "TestSupport.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

const CaptureDevice cameraA{"cam_a", "Cámara A", DeviceKind::video};
const CaptureDevice cameraB{"cam_b", "Cámara B", DeviceKind::video};
const CaptureDevice microphone{"mic_prueba", "Micrófono de prueba", DeviceKind::audio};

// A coroutine with parameters, not a capturing lambda, so that nothing it uses dies with a temporary.
QCoro::Task<> configureAndMark(CameraManager& manager, std::optional<CaptureDevice> camera,
                               std::optional<CaptureDevice> mic, bool* done) {
    co_await manager.configure(std::move(camera), std::move(mic));
    *done = true;
}

class CameraManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        devices = std::make_shared<SyntheticDeviceProvider>();
        devices->setCameras({cameraA, cameraB});
        devices->setMicrophones({microphone});
        DeviceDiscovery::setProvider(devices);
        CaptureSession::setSyntheticMicrophoneVolume(0.3);
    }
    void TearDown() override {
        CaptureSession::setSyntheticMicrophoneVolume(0);
        manager.stopFrames();
        manager.stop();
        manager.waitForSession();
        DeviceDiscovery::setProvider(nullptr);
    }

    // Runs configure to its end on the GUI thread's event loop.
    void configure(std::optional<CaptureDevice> camera, std::optional<CaptureDevice> mic) {
        bool done = false;
        auto task = configureAndMark(manager, std::move(camera), std::move(mic), &done);
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 20s));
    }

    CameraManager& manager = CameraManager::shared();
    std::shared_ptr<SyntheticDeviceProvider> devices;
};

// Collects the frames a handler receives. The handler shares what it collects into: the manager drops a
// handler on its own queue, after a test's log may be gone.
struct FrameLog {
    struct Frames {
        std::mutex mutex;
        std::vector<PixelBufferRef> list;
    };
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();

    std::function<void(PixelBufferRef)> handler() {
        return [frames = frames](PixelBufferRef frame) {
            std::lock_guard lock(frames->mutex);
            frames->list.push_back(std::move(frame));
        };
    }
    size_t count() {
        std::lock_guard lock(frames->mutex);
        return frames->list.size();
    }
    PixelBufferRef last() {
        std::lock_guard lock(frames->mutex);
        return frames->list.back();
    }
};

// Whether the picture's 20th luma row runs the other way round than in `plain`.
bool flippedAgainst(const PixelBuffer& frame, const PixelBuffer& plain) {
    const uint8_t* a = frame.data(0) + 20 * frame.stride(0);
    const uint8_t* b = plain.data(0) + 20 * plain.stride(0);
    for (int x = 0; x < frame.width(); ++x) {
        if (a[x] != b[frame.width() - 1 - x]) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(CameraManagerLevelTest, MapsPowerLinearlyBetweenMinus50AndMinus8Decibels) {
    const std::pair<double, double> cases[] = {{-160, 0}, {-50, 0}, {-29, 0.5}, {-8, 1}, {0, 1}, {-45.8, 0.1}};
    for (const auto& [power, level] : cases) {
        EXPECT_NEAR(CameraManager::levelFor(power), level, 1e-9) << power;
    }
}

TEST_F(CameraManagerTest, ConfigurePublishesVideoAndLevelAndStopDropsThem) {
    configure(cameraA, microphone);
    EXPECT_TRUE(manager.hasVideo);
    EXPECT_TRUE(manager.isRunning());
    EXPECT_TRUE(test::waitUntil([&] { return manager.level > 0.5; }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return manager.preview()->frame() != nullptr; }, 10s));
    ASSERT_TRUE(manager.camera().has_value());
    EXPECT_EQ(manager.camera()->uniqueID, "cam_a");
    EXPECT_EQ(manager.microphone()->uniqueID, "mic_prueba");

    manager.stop();
    // At once, on the calling thread.
    EXPECT_FALSE(manager.hasVideo);
    EXPECT_EQ(manager.level, 0.0);
    EXPECT_FALSE(manager.camera().has_value());
    test::pump(300ms);
    EXPECT_EQ(manager.level, 0.0);
    EXPECT_FALSE(manager.isRunning());
}

TEST_F(CameraManagerTest, DeviceCombinations) {
    const CaptureDevice unknown{"cam_ausente", "Ausente", DeviceKind::video};
    struct Case {
        std::optional<CaptureDevice> camera;
        std::optional<CaptureDevice> mic;
        bool video;
        bool running;
        bool levelMoves;
    };
    const Case cases[] = {
        {std::nullopt, microphone, false, true, true},
        {unknown, std::nullopt, false, false, false},
        {cameraB, std::nullopt, true, true, false},
        {std::nullopt, std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.camera ? c.camera->uniqueID : QString("-")).toStdString());
        configure(c.camera, c.mic);
        EXPECT_EQ(manager.hasVideo, c.video);
        EXPECT_EQ(manager.isRunning(), c.running);
        if (c.levelMoves) {
            EXPECT_TRUE(test::waitUntil([&] { return manager.level > 0.0; }, 10s));
        } else {
            EXPECT_EQ(manager.level, 0.0);
        }
    }
}

TEST_F(CameraManagerTest, ACameraThatFailsIsNotRetriedWithTheSamePair) {
    const CaptureDevice later{"cam_despues", "Después", DeviceKind::video};
    configure(later, std::nullopt);
    EXPECT_FALSE(manager.hasVideo);
    // Now it exists, but the same pair rebuilds nothing.
    devices->setCameras({cameraA, later});
    configure(later, std::nullopt);
    EXPECT_FALSE(manager.hasVideo);
    // Stop forgets the pair: the next configure tries again.
    manager.stop();
    configure(later, std::nullopt);
    EXPECT_TRUE(manager.hasVideo);
}

TEST_F(CameraManagerTest, FramesFollowTheFirstMirroringAndARebuildDetachesThem) {
    configure(cameraA, std::nullopt);
    FrameLog plain;
    manager.startFrames(false, plain.handler());
    EXPECT_TRUE(manager.deliversFrames());
    ASSERT_TRUE(test::waitUntil([&] { return plain.count() >= 2; }, 10s));
    manager.stopFrames();
    EXPECT_FALSE(manager.deliversFrames());
    EXPECT_FALSE(manager.frameOutputAttached());

    FrameLog first;
    FrameLog second;
    manager.startFrames(true, first.handler());
    ASSERT_TRUE(test::waitUntil([&] { return first.count() >= 2; }, 10s));
    EXPECT_TRUE(flippedAgainst(*first.last(), *plain.last()));
    // A second call swaps the handler and keeps the mirroring of the first.
    manager.startFrames(false, second.handler());
    ASSERT_TRUE(test::waitUntil([&] { return second.count() >= 2; }, 10s));
    EXPECT_TRUE(flippedAgainst(*second.last(), *plain.last()));

    // The same devices again keep the output; other devices take it away.
    configure(cameraA, std::nullopt);
    EXPECT_TRUE(manager.frameOutputAttached());
    configure(cameraB, std::nullopt);
    EXPECT_FALSE(manager.frameOutputAttached());
    const size_t before = second.count();
    test::pump(300ms);
    EXPECT_EQ(second.count(), before);
}

// A camera whose opening outlasts the time limit while the microphone answers: the microphone runs, the
// camera is named while it does not answer, and once it answers it shows and feeds the frames asked for
// meanwhile.
TEST_F(CameraManagerTest, ACameraThatAnswersLateIsTakenOnceItAnswers) {
    test::SlowOpening slow;
    ASSERT_TRUE(slow.installed());
    configure(cameraA, microphone);
    EXPECT_FALSE(manager.hasVideo);
    EXPECT_EQ(manager.unansweredDevice.get(), cameraA.name);
    EXPECT_TRUE(test::waitUntil([&] { return manager.level > 0.0; }, 10s));
    FrameLog log;
    manager.startFrames(false, log.handler());

    slow.release();
    EXPECT_TRUE(test::waitUntil([&] { return manager.hasVideo.get(); }, 30s));
    EXPECT_TRUE(test::waitUntil([&] { return log.count() > 0; }, 10s));
    EXPECT_TRUE(test::waitUntil([&] { return !manager.unansweredDevice->has_value(); }));
    EXPECT_TRUE(manager.isRunning());
}
