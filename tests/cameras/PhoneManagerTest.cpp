#include "cameras/PhoneManager.h"

#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"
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

// A phone that comes and goes while the window wants it: the manager attaches it, follows its picture's
// proportions, lets it go, and takes it back without being asked.
TEST(PhoneManager, FollowsThePhoneAsItComesAndGoes) {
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
