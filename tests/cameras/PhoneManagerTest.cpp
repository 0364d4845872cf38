#include "cameras/PhoneManager.h"

#include "platform/core/HostClock.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
#include "CameraTestFixture.h"
#include "SlowOpeningFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

CaptureDevice camera(const QString& id, const QString& name) { return {id, name, DeviceKind::video}; }

} // namespace

TEST(PhoneManager, RecognisesPhonesCaptureCardsAndMirroringToolsByName) {
    struct Case {
        const char* name;
        bool phone;
    };
    const Case cases[] = {
        {"iPhone de Ana", true},
        {"IPHONE", true},
        {"Cámara del iPad", true},
        {"Teléfono Android (scrcpy)", true},
        {"Mi celular", true},
        {"Pantalla del móvil", true},
        {"USB3.0 HD Video Capture", true},
        {"Elgato Cam Link 4K", true},
        {"UxPlay", true},
        {"Integrated Camera: Integrated C", false},
        {"Logitech BRIO", false},
        {"Cámara de prueba", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhoneManager::looksLikePhone(QString::fromUtf8(c.name)), c.phone) << c.name;
    }

    const std::vector<CaptureDevice> listed = {camera("web", "Logitech BRIO"), camera("a", "iPhone de Ana"),
                                               camera("b", "HDMI Capture")};
    EXPECT_EQ(PhoneManager::findPhone(listed), listed[1]) << "the first phone in the list";
    EXPECT_EQ(PhoneManager::findPhone({listed[0]}), std::nullopt);
    EXPECT_EQ(PhoneManager::findPhone({{"mic", "iPhone Microphone", DeviceKind::audio}}), std::nullopt);
}

// A capture card the teacher picked as a camera is that camera, never the phone as well.
TEST(PhoneManager, LeavesOutTheDevicesInUseAsCameras) {
    const CaptureDevice card = camera("card", "USB3.0 HD Video Capture");
    const CaptureDevice link = camera("link", "Elgato Cam Link 4K");
    const std::vector<CaptureDevice> listed = {camera("web", "Logitech BRIO"), card, link};
    struct Case {
        RecordMode mode;
        const char* cameraID;
        const char* secondID;
        std::optional<CaptureDevice> phone;
    };
    const Case cases[] = {
        {RecordMode::screenCam, "web", "none", card},
        {RecordMode::screenCam, "card", "none", link},
        {RecordMode::screenCam, "web", "card", link},
        {RecordMode::screenCam, "card", "link", std::nullopt},
        {RecordMode::cam, "card", "none", link},
        // The second camera shows only with the screen and the camera; the main one not in screen mode.
        {RecordMode::cam, "web", "card", card},
        {RecordMode::screen, "card", "link", card},
        {RecordMode::screenCam, "none", "none", card},
    };
    for (const Case& c : cases) {
        const auto inUse = PhoneManager::camerasInUse(c.mode, QString::fromUtf8(c.cameraID),
                                                      QString::fromUtf8(c.secondID));
        EXPECT_EQ(PhoneManager::findPhone(listed, inUse), c.phone)
            << static_cast<int>(c.mode) << " " << c.cameraID << " " << c.secondID;
    }
}

// A phone that comes and goes while the window wants it: the manager attaches it, follows its picture's
// proportions, lets it go, and takes it back without being asked.
TEST(PhoneManager, FollowsThePhoneAsItComesAndGoes) {
    test::useTestDefaults();
    auto provider = std::make_shared<SyntheticDeviceProvider>();
    provider->setCameras({camera("web", "Logitech BRIO")});
    DeviceDiscovery::setProvider(provider);
    {
        PhoneManager manager;
        manager.drain();
        test::pump(50ms);
        EXPECT_EQ(manager.deviceName.get(), std::nullopt);
        EXPECT_DOUBLE_EQ(manager.aspect, PhoneManager::defaultAspect);

        manager.start();
        manager.drain();
        EXPECT_FALSE(manager.sessionHasInput()) << "no phone, no input";

        provider->setCameras({camera("web", "Logitech BRIO"), camera("phone", "iPhone de Ana")});
        ASSERT_TRUE(test::waitUntil([&] { return manager.deviceName.get() == QStringLiteral("iPhone de Ana"); }));
        ASSERT_TRUE(test::waitUntil([&] { return manager.sessionHasInput() && manager.sessionRunning(); }));
        // The synthetic phone sends 640 × 360 pictures.
        EXPECT_TRUE(test::waitUntil([&] { return std::abs(manager.aspect - 640.0 / 360.0) < 1e-9; }, 10s));
        // Pictures scaled for the window keep the camera's own proportions.
        manager.preview()->setShownSize(QSize(301, 170));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const PixelBufferRef frame = manager.preview()->frame();
                return frame && frame->width() == 301 && frame->height() == 170;
            },
            10s));
        test::pump(50ms);
        EXPECT_DOUBLE_EQ(manager.aspect, 640.0 / 360.0);
        manager.preview()->setShownSize(QSize());

        provider->setCameras({camera("web", "Logitech BRIO")});
        ASSERT_TRUE(test::waitUntil([&] { return !manager.deviceName->has_value(); }));
        EXPECT_TRUE(test::waitUntil([&] { return !manager.sessionHasInput(); }));

        provider->setCameras({camera("phone", "iPhone de Ana")});
        EXPECT_TRUE(test::waitUntil([&] { return manager.sessionHasInput() && manager.sessionRunning(); }));

        manager.stop();
        manager.drain();
        EXPECT_FALSE(manager.sessionHasInput());
        EXPECT_FALSE(manager.sessionRunning());
        EXPECT_EQ(manager.deviceName.get(), QStringLiteral("iPhone de Ana")) << "stopping forgets no phone";
    }
    DeviceDiscovery::setProvider(nullptr);
}

// A phone that has just appeared is opened only once it has stayed listed for a second, whichever look
// finds it first: a PipeWire camera opened in its first moments can serve no one until it is plugged in again.
TEST(PhoneManager, OpensAPhoneThatJustAppearedOnlyOnceItStayedListed) {
    struct Case {
        const char* what;
        // The window wants the phone before it appears, and a look that another device's change scheduled
        // comes due just after it appears (as when a card is plugged in again); else the window asks for
        // the phone the moment it appears.
        bool lookDue;
    };
    for (const Case& c : {Case{"the window asks as the phone appears", false},
                          Case{"a look due for another device finds the phone", true}}) {
        SCOPED_TRACE(c.what);
        test::useTestDefaults();
        auto provider = std::make_shared<SyntheticDeviceProvider>();
        const CaptureDevice web = camera("web", "Logitech BRIO");
        provider->setCameras({web});
        DeviceDiscovery::setProvider(provider);
        {
            PhoneManager manager;
            manager.drain();
            if (c.lookDue) {
                manager.start();
                provider->setCameras({web, camera("usb", "Cámara USB")});
                // That change's look comes due a second after it.
                test::pump(800ms);
            }
            const double appeared = HostClock::now();
            provider->setCameras({web, camera("phone", "iPhone de Ana")});
            if (!c.lookDue) {
                manager.start();
            }
            ASSERT_TRUE(test::waitUntil([&] { return manager.sessionHasInput(); }, 10s));
            EXPECT_GE(HostClock::now() - appeared, 1.0);
            manager.stop();
            manager.drain();
        }
        DeviceDiscovery::setProvider(nullptr);
    }
}

// A phone whose opening outlasts the time limit is asked again until it answers: the panel names it
// meanwhile, and the window gets its picture once it answers.
TEST(PhoneManager, TakesAPhoneThatAnswersLate) {
    test::useTestDefaults();
    auto provider = std::make_shared<SyntheticDeviceProvider>();
    const CaptureDevice card = camera("card", "Capturadora HDMI");
    provider->setCameras({card});
    DeviceDiscovery::setProvider(provider);
    {
        test::SlowOpening slow;
        ASSERT_TRUE(slow.installed());
        PhoneManager manager;
        manager.start();
        ASSERT_TRUE(test::waitUntil([&] { return manager.unansweredDevice.get() == card.name; }, 30s));
        EXPECT_FALSE(manager.sessionHasInput());

        slow.release();
        EXPECT_TRUE(test::waitUntil([&] { return manager.sessionHasInput() && manager.sessionRunning(); }, 30s));
        EXPECT_TRUE(test::waitUntil([&] { return manager.preview()->frame() != nullptr; }, 10s));
        EXPECT_TRUE(test::waitUntil([&] { return !manager.unansweredDevice->has_value(); }));
        manager.stop();
        manager.drain();
    }
    DeviceDiscovery::setProvider(nullptr);
}
