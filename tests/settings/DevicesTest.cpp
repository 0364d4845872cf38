#include "settings/Devices.h"

#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"

#include <gtest/gtest.h>

using namespace zelvo;

namespace {

const CaptureDevice cameraA{"cam-a", "Cámara integrada", DeviceKind::video};
const CaptureDevice cameraB{"cam-b", "Cámara USB", DeviceKind::video};
const CaptureDevice micA{"mic-a", "Micrófono interno", DeviceKind::audio};
const CaptureDevice micB{"mic-b", "Micrófono USB", DeviceKind::audio};

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider = std::make_shared<SyntheticDeviceProvider>();
        provider->setCameras({cameraA, cameraB}, "cam-a");
        provider->setMicrophones({micA, micB}, "mic-a");
        DeviceDiscovery::setProvider(provider);
    }
    void TearDown() override { DeviceDiscovery::setProvider(nullptr); }

    std::shared_ptr<SyntheticDeviceProvider> provider;
};

} // namespace

TEST_F(DevicesTest, NoneMeansNoDeviceWithoutDiscovery) {
    const int before = provider->listings();
    EXPECT_FALSE(Devices::camera("none").has_value());
    EXPECT_FALSE(Devices::microphone("none").has_value());
    EXPECT_EQ(provider->listings(), before);
}

TEST_F(DevicesTest, AKnownIdentifierGivesThatDeviceNotTheDefault) {
    EXPECT_EQ(Devices::camera("cam-b"), cameraB);
    EXPECT_EQ(Devices::microphone("mic-b"), micB);
    EXPECT_EQ(Devices::cameras(), (std::vector<CaptureDevice>{cameraA, cameraB}));
    EXPECT_EQ(Devices::microphones(), (std::vector<CaptureDevice>{micA, micB}));
}

TEST_F(DevicesTest, EmptyOrGoneIdentifiersFallBackToTheSystemDefault) {
    for (const QString& id : {QString(), QStringLiteral("unplugged"), QStringLiteral("NONE"), QStringLiteral("mic-a")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(Devices::camera(id), cameraA);
    }
    EXPECT_EQ(Devices::microphone(""), micA);
    EXPECT_EQ(Devices::microphone("cam-b"), micA); // a camera's id is no microphone

    provider->setCameras({});
    EXPECT_FALSE(Devices::camera("").has_value());
    EXPECT_FALSE(Devices::camera("cam-b").has_value());
}
