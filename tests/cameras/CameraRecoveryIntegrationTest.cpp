#include "cameras/BubbleView.h"
#include "cameras/CameraManager.h"
#include "cameras/PhoneManager.h"
#include "cameras/PhoneView.h"
#include "cameras/SecondCamera.h"
#include "platform/devices/DeviceDiscovery.h"

#include "CameraTestFixture.h"
#include "PipeWireCameraFixture.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

bool listed(const QString& id) {
    const auto cameras = DeviceDiscovery::provider()->cameras();
    return std::any_of(cameras.begin(), cameras.end(), [&](const CaptureDevice& d) { return d.uniqueID == id; });
}

// Publishes the camera and waits until discovery lists it and it takes a consumer.
void publish(QProcess& publisher, const QString& node, const QString& description) {
    ASSERT_TRUE(test::publishTestCamera(publisher, node, description));
    ASSERT_TRUE(test::waitUntil([&] { return listed(node); }, 20s));
    test::pump(500ms);
}

void unpublish(QProcess& publisher) {
    publisher.terminate();
    publisher.waitForFinished(10'000);
}

bool delivering(const PreviewSurface& preview) {
    return preview.frame() != nullptr && !preview.signalLost();
}

// The mean brightness of the middle of the widget as it paints now, 0…255.
double middleBrightness(QWidget& view) {
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect middle(image.width() / 3, image.height() / 3, image.width() / 3, image.height() / 3);
    double sum = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) {
            sum += qGray(image.pixel(x, y));
        }
    }
    return sum / (middle.width() * middle.height());
}

QCoro::Task<> configureMain(std::optional<CaptureDevice> camera, bool* done) {
    co_await CameraManager::shared().configure(std::move(camera), std::nullopt);
    *done = true;
}

QCoro::Task<> configureSecond(std::optional<CaptureDevice> camera, bool* done) {
    co_await SecondCameraManager::shared().configure(std::move(camera));
    *done = true;
}

// The system's device discovery serves the whole program, as in the application: replacing it after
// PipeWire nodes came and went can bring down PipeWire's own monitor thread.
class CameraRecoveryIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::pipewireRuns()) {
            GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
        }
        test::useTestDefaults();
    }
};

} // namespace

// The camera goes away in the middle of the preview: the bubble darkens and says so, and the picture
// comes back by itself when the camera does; the camera's queue answers all along.
TEST_F(CameraRecoveryIntegrationTest, TheBubbleShowsALostCameraAndItsReturn) {
    QProcess publisher;
    publish(publisher, QStringLiteral("camara_prueba"), QStringLiteral("Cámara de prueba"));
    CameraManager& manager = CameraManager::shared();
    bool configured = false;
    auto task = configureMain(CaptureDevice{"camara_prueba", "Cámara de prueba", DeviceKind::video}, &configured);
    ASSERT_TRUE(test::waitUntil([&] { return configured; }, 20s));
    EXPECT_TRUE(manager.hasVideo);
    ASSERT_TRUE(test::waitUntil([&] { return delivering(*manager.preview()); }, 20s));

    BubbleView view(manager.preview());
    view.resize(264, 264);
    test::pump(100ms);
    const double live = middleBrightness(view);

    unpublish(publisher);
    ASSERT_TRUE(test::waitUntil([&] { return manager.preview()->signalLost(); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return middleBrightness(view) < live * 0.6; }, 10s))
        << "the lost camera's picture is darkened: " << middleBrightness(view) << " of " << live;

    publish(publisher, QStringLiteral("camara_prueba"), QStringLiteral("Cámara de prueba"));
    EXPECT_TRUE(test::waitUntil([&] { return delivering(*manager.preview()); }, 40s));
    EXPECT_TRUE(test::waitUntil([&] { return middleBrightness(view) > live * 0.8; }, 10s))
        << middleBrightness(view) << " of " << live;

    manager.stop();
    manager.waitForSession();
    unpublish(publisher);
}

// The second camera stops sending without going away (its publisher is halted): its bubble shows the
// loss, and the pictures come back when the camera is back.
TEST_F(CameraRecoveryIntegrationTest, TheSecondBubbleShowsAStalledCameraAndItsReturn) {
    QProcess publisher;
    publish(publisher, QStringLiteral("camara_mesa"), QStringLiteral("Cámara de la mesa"));
    SecondCameraManager& manager = SecondCameraManager::shared();
    bool configured = false;
    auto task = configureSecond(CaptureDevice{"camara_mesa", "Cámara de la mesa", DeviceKind::video}, &configured);
    ASSERT_TRUE(test::waitUntil([&] { return configured; }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return delivering(*manager.preview()); }, 20s));

    ::kill(static_cast<pid_t>(publisher.processId()), SIGSTOP);
    EXPECT_TRUE(test::waitUntil([&] { return manager.preview()->signalLost(); }, 20s));
    // A halted publisher takes no new consumer even once it runs again: it is replaced, as a camera that
    // is plugged in again.
    ::kill(static_cast<pid_t>(publisher.processId()), SIGCONT);
    unpublish(publisher);
    publish(publisher, QStringLiteral("camara_mesa"), QStringLiteral("Cámara de la mesa"));
    EXPECT_TRUE(test::waitUntil([&] { return delivering(*manager.preview()); }, 40s));
    EXPECT_TRUE(test::waitUntil([&] { return !manager.unansweredDevice->has_value(); }));

    manager.stop();
    manager.waitForSession();
    unpublish(publisher);
}

// A capture card that is unplugged and plugged in again: the phone window shows the hint while it is
// gone and the phone's screen again once it is back, without the teacher doing anything.
TEST_F(CameraRecoveryIntegrationTest, ThePhoneWindowTakesThePhoneBackAfterAReplug) {
    QProcess publisher;
    publish(publisher, QStringLiteral("capturadora"), QStringLiteral("Capturadora HDMI"));
    PhoneManager& phone = PhoneManager::shared();
    PhoneView view(phone.preview());
    view.resize(248, 500);
    phone.deviceName.observe(&view, [&](const std::optional<QString>& name) { view.setConnected(name.has_value()); });
    phone.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return phone.deviceName.get() == QStringLiteral("Capturadora HDMI"); }, 20s));
    phone.start();
    ASSERT_TRUE(test::waitUntil([&] { return delivering(*phone.preview()); }, 20s));
    test::pump(100ms);
    const double live = middleBrightness(view);

    unpublish(publisher);
    // Gone from the list: the hint over an empty screen.
    EXPECT_TRUE(test::waitUntil([&] { return !view.connected() && phone.preview()->frame() == nullptr; }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return middleBrightness(view) < live * 0.6; }, 10s))
        << middleBrightness(view) << " of " << live;

    publish(publisher, QStringLiteral("capturadora"), QStringLiteral("Capturadora HDMI"));
    EXPECT_TRUE(test::waitUntil([&] { return view.connected() && delivering(*phone.preview()); }, 40s));
    // The word on the card reaches the GUI thread after its first pictures may have.
    EXPECT_TRUE(test::waitUntil([&] { return !phone.unansweredDevice->has_value(); }));

    phone.stop();
    phone.drain();
    unpublish(publisher);
}
