#include "platform/devices/CaptureSession.h"
#include "platform/devices/GstCameraMonitor.h"
#include "platform/devices/SystemDeviceProvider.h"

#include "PipeWireCameraFixture.h"
#include "TestSupport.h"

#include <QMediaPlayer>
#include <QProcess>

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

bool lists(const std::vector<CaptureDevice>& devices, const QString& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const CaptureDevice& d) { return d.uniqueID == id; });
}

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The provider's watch subscribes on its own thread once its connection is up; a source that comes
// before that is not announced. A throwaway source that comes and goes, heard both times, shows it listens.
void waitUntilListening(int& changes) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        changes = 0;
        const QString module = pactl({"load-module", "module-null-source", "source_name=zelvo_escucha"});
        ASSERT_FALSE(module.isEmpty());
        const bool heard = test::waitUntil([&] { return changes > 0; }, 2s);
        changes = 0;
        pactl({"unload-module", module});
        if (heard) {
            ASSERT_TRUE(test::waitUntil([&] { return changes > 0; }, 30s));
            changes = 0;
            return;
        }
    }
    FAIL() << "the provider never announced a source";
}

} // namespace

TEST(DevicesIntegrationTest, ListsTheMicrophoneSourcesWithoutMonitors) {
    SystemDeviceProvider provider;
    const auto microphones = provider.microphones();
    ASSERT_TRUE(lists(microphones, "zelvo_mic"));
    for (const auto& microphone : microphones) {
        EXPECT_FALSE(microphone.uniqueID.endsWith(".monitor")) << microphone.uniqueID.toStdString();
        EXPECT_EQ(microphone.kind, DeviceKind::audio);
        EXPECT_FALSE(microphone.name.isEmpty());
    }
    ASSERT_TRUE(provider.defaultMicrophone().has_value());
    EXPECT_EQ(provider.defaultMicrophone()->uniqueID, "zelvo_mic");
    // The name the sound server gives, accents and spaces as they are.
    EXPECT_EQ(provider.defaultMicrophone()->name, QStringLiteral("Micrófono de prueba"));
}

TEST(DevicesIntegrationTest, AnnouncesAMicrophoneThatComesAndGoes) {
    SystemDeviceProvider provider;
    provider.microphones();
    int changes = 0;
    QObject::connect(&provider, &DeviceProvider::devicesChanged, [&] { ++changes; });
    ASSERT_NO_FATAL_FAILURE(waitUntilListening(changes));

    const QString module = pactl({"load-module", "module-null-source", "source_name=zelvo_nuevo"});
    ASSERT_FALSE(module.isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 30s));
    EXPECT_TRUE(lists(provider.microphones(), "zelvo_nuevo"));

    changes = 0;
    pactl({"unload-module", module});
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 30s));
    EXPECT_FALSE(lists(provider.microphones(), "zelvo_nuevo"));
}

// A sound server that answers late, as on a loaded machine, still has its microphone: a server the
// provider hears is waited for, not read as none.
TEST(DevicesIntegrationTest, ASlowSoundServerStillListsItsMicrophone) {
    SystemDeviceProvider provider;
    provider.microphones();
    int changes = 0;
    QObject::connect(&provider, &DeviceProvider::devicesChanged, [&] { ++changes; });
    // The source that came and went also makes the next call ask the server again.
    ASSERT_NO_FATAL_FAILURE(waitUntilListening(changes));

    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr) << "run under tests/harness/env";
    std::ifstream pidFile(std::filesystem::path(runtime) / "pulse" / "pid");
    pid_t server = 0;
    ASSERT_TRUE(pidFile >> server);
    // Longer than a server nobody has heard yet is waited for.
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    std::thread resume([server] {
        std::this_thread::sleep_for(1500ms);
        kill(server, SIGCONT);
    });
    const auto microphones = provider.microphones();
    resume.join();
    EXPECT_TRUE(lists(microphones, "zelvo_mic"));
}

// The listing is kept between calls; a new default source (a server change, no source coming or going)
// still reaches the next call.
TEST(DevicesIntegrationTest, KeptListingFollowsTheDefaultMicrophone) {
    SystemDeviceProvider provider;
    const QString module = pactl({"load-module", "module-null-source", "source_name=zelvo_otro"});
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return lists(provider.microphones(), "zelvo_otro"); }, 10s));
    const auto defaultIs = [&](const QString& name) {
        return test::waitUntil(
            [&] {
                const auto microphone = provider.defaultMicrophone();
                return microphone && microphone->uniqueID == name;
            },
            10s);
    };
    ASSERT_TRUE(defaultIs("zelvo_mic"));
    pactl({"set-default-source", "zelvo_otro"});
    EXPECT_TRUE(defaultIs("zelvo_otro"));
    pactl({"set-default-source", "zelvo_mic"});
    EXPECT_TRUE(defaultIs("zelvo_mic"));
    pactl({"unload-module", module});
}

TEST(DevicesIntegrationTest, FindsAPipeWireCameraByItsNodeName) {
    if (!test::pipewireRuns()) {
        GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
    }
    SystemDeviceProvider provider;
    int changes = 0;
    QObject::connect(&provider, &DeviceProvider::devicesChanged, [&] { ++changes; });

    QProcess publisher;
    ASSERT_TRUE(test::publishTestCamera(publisher));

    ASSERT_TRUE(test::waitUntil([&] { return lists(provider.cameras(), "camara_prueba"); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 10s));
    const auto cameras = provider.cameras();
    const auto camera = std::find_if(cameras.begin(), cameras.end(),
                                     [](const CaptureDevice& d) { return d.uniqueID == "camara_prueba"; });
    EXPECT_EQ(camera->name, QString::fromUtf8("Cámara de prueba"));
    EXPECT_EQ(camera->kind, DeviceKind::video);
    EXPECT_TRUE(provider.defaultCamera().has_value());

    changes = 0;
    publisher.terminate();
    publisher.waitForFinished(10'000);
    EXPECT_TRUE(test::waitUntil([&] { return !lists(provider.cameras(), "camara_prueba"); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 10s));
}

// Qt Multimedia's first player starts a device monitor of its own, which takes the coming and going of
// devices from ours and, when the PipeWire stream that reads a camera goes, drops one reference too many to
// it. Once ours takes that news back, cameras are heard coming again and a camera closed leaves GLib silent.
TEST(DevicesIntegrationTest, TakesPipeWireCamerasNewsBackFromTheMediaFramework) {
    if (!test::pipewireRuns()) {
        GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
    }
    static std::atomic<int> criticals{0};
    const guint handler = g_log_set_handler(
        "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; }, nullptr);
    std::atomic<int> changes{0};
    GstCameraMonitor monitor([&] { ++changes; });
    QProcess publisher;
    ASSERT_TRUE(test::publishTestCamera(publisher));
    ASSERT_TRUE(test::waitUntil([&] { return lists(monitor.cameras(), "camara_prueba"); }, 60s));

    const QMediaPlayer player;
    GstCameraMonitor::takeBackDeviceNews();
    for (int round = 0; round < 2; ++round) {
        {
            CaptureSession session;
            session.setInputs(CaptureDevice{"camara_prueba", "Cámara de prueba", DeviceKind::video}, std::nullopt);
            ASSERT_TRUE(session.hasVideoInput());
            session.startRunning();
            ASSERT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 20s));
        }
        // A camera that comes after the stream went is told after it.
        changes = 0;
        QProcess another;
        ASSERT_TRUE(test::publishTestCamera(another, "camara_otra", "Otra cámara"));
        EXPECT_TRUE(test::waitUntil([&] { return changes > 0; }, 20s));
        while (g_main_context_pending(nullptr) != FALSE) {
            g_main_context_iteration(nullptr, FALSE);
        }
        changes = 0;
        another.terminate();
        another.waitForFinished(10'000);
        ASSERT_TRUE(test::waitUntil([&] { return changes > 0 && !lists(monitor.cameras(), "camara_otra"); }, 20s));
    }
    EXPECT_EQ(criticals, 0);
    g_log_remove_handler("GLib-GObject", handler);
    publisher.terminate();
    publisher.waitForFinished(10'000);
}
