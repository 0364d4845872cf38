#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/PulseSources.h"
#include "platform/devices/SyntheticDeviceProvider.h"

#include "TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace zelvo;

TEST(SyntheticDeviceProviderTest, ListsWhatTheTestSetsWithItsDefaults) {
    SyntheticDeviceProvider provider;
    int changed = 0;
    QObject::connect(&provider, &DeviceProvider::devicesChanged, [&] { ++changed; });
    EXPECT_TRUE(provider.cameras().empty());
    EXPECT_FALSE(provider.defaultCamera().has_value());

    const CaptureDevice a{"cam-a", "Cámara A", DeviceKind::video};
    const CaptureDevice b{"cam-b", "Cámara B", DeviceKind::video};
    provider.setCameras({a, b}, "cam-b");
    provider.setMicrophones({{"mic", "Micrófono", DeviceKind::audio}});
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(provider.cameras(), (std::vector<CaptureDevice>{a, b}));
    EXPECT_EQ(provider.defaultCamera(), b);
    EXPECT_EQ(provider.defaultMicrophone()->uniqueID, "mic");

    provider.setCameras({a, b}, "gone");
    EXPECT_EQ(provider.defaultCamera(), a);
}

TEST(DeviceDiscoveryTest, TestsPutTheirProviderInTheOnePlace) {
    auto synthetic = std::make_shared<SyntheticDeviceProvider>();
    DeviceDiscovery::setProvider(synthetic);
    EXPECT_EQ(DeviceDiscovery::provider(), synthetic);
    DeviceDiscovery::setProvider(nullptr);
    EXPECT_NE(DeviceDiscovery::provider(), synthetic);
    EXPECT_NE(DeviceDiscovery::provider(), nullptr);
    DeviceDiscovery::setProvider(synthetic);
    DeviceDiscovery::setProvider(nullptr);
}

// A queue still asking for the provider while the program exits finds it there: the exit does not
// destroy it under the queue (which ThreadSanitizer reports as a race, and which can corrupt the heap).
TEST(DeviceDiscoveryTest, TheProviderOutlivesTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DeviceDiscovery::setProvider(std::make_shared<SyntheticDeviceProvider>());
            std::atomic<bool> asking{false};
            std::thread([&asking] {
                for (;;) {
                    DeviceDiscovery::setProvider(DeviceDiscovery::provider());
                    asking = true;
                }
            }).detach();
            while (!asking) {
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// Points libpulse at a server address for one test.
class PulseServerOverride {
public:
    explicit PulseServerOverride(const std::string& address) {
        if (const char* old = std::getenv("PULSE_SERVER")) {
            previous_ = old;
        }
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~PulseServerOverride() {
        if (previous_.empty()) {
            unsetenv("PULSE_SERVER");
        } else {
            setenv("PULSE_SERVER", previous_.c_str(), 1);
        }
    }

private:
    std::string previous_;
};

} // namespace

TEST(PulseSourcesTest, NoServerGivesAnEmptyListingAtOnce) {
    test::TempDir dir;
    PulseServerOverride server("unix:" + (dir.path() / "missing").string());
    const auto listing = PulseSources::query();
    EXPECT_FALSE(listing.reached);
    EXPECT_TRUE(listing.microphones.empty());
}

TEST(PulseSourcesTest, AServerThatNeverAnswersCostsOnlyTheTimeout) {
    test::TempDir dir;
    const std::string path = (dir.path() / "silent").string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(fd, 4), 0);

    PulseServerOverride server("unix:" + path);
    QElapsedTimer clock;
    clock.start();
    const auto listing = PulseSources::query(std::chrono::milliseconds(300));
    EXPECT_FALSE(listing.reached);
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 10'000);
    close(fd);
}
