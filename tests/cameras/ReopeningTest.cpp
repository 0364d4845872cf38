#include "cameras/Reopening.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/SyntheticDeviceProvider.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// The owner's queue on a clock the test moves: work waits in a list until the test runs it.
struct ManualQueue {
    std::vector<std::function<void()>> pending;
    std::vector<double> pauses;

    Reopening::After after() {
        return [this](double seconds, std::function<void()> work) {
            pauses.push_back(seconds);
            pending.push_back(std::move(work));
        };
    }
    // Runs what is due next; false when nothing waits.
    bool runNext() {
        if (pending.empty()) {
            return false;
        }
        const std::function<void()> next = std::move(pending.front());
        pending.erase(pending.begin());
        next();
        return true;
    }
};

} // namespace

// A device that does not answer is asked again after 1, 2 and 4 s, then every 8 s, and no more once it
// answers.
TEST(Reopening, AsksAgainWithAGrowingPauseUntilTheDeviceAnswers) {
    struct Case {
        const char* name;
        int answersAt;
        std::vector<double> pauses;
    };
    const Case cases[] = {
        {"the first attempt", 1, {1}},
        {"the third attempt", 3, {1, 2, 4}},
        {"after a long wait", 7, {1, 2, 4, 8, 8, 8, 8}},
    };
    for (const Case& c : cases) {
        ManualQueue queue;
        Reopening reopening(queue.after());
        int attempts = 0;
        reopening.begin([&] { return ++attempts < c.answersAt; });
        EXPECT_EQ(attempts, 0) << c.name << ": nothing is asked before the first pause";
        while (queue.runNext()) {
        }
        EXPECT_EQ(attempts, c.answersAt) << c.name;
        EXPECT_EQ(queue.pauses, c.pauses) << c.name;
        EXPECT_FALSE(reopening.asking()) << c.name;
    }
}

// The device goes away, another takes its place or the owner asks anew: an attempt scheduled before that
// never runs.
TEST(Reopening, AnAttemptScheduledBeforeACancelOrANewBeginDoesNotRun) {
    ManualQueue queue;
    Reopening reopening(queue.after());
    int first = 0;
    int second = 0;
    reopening.begin([&] { return ++first < 10; });
    reopening.cancel();
    EXPECT_FALSE(reopening.asking());
    queue.runNext();
    EXPECT_EQ(first, 0);

    queue.pauses.clear();
    reopening.begin([&] { return ++first < 10; });
    queue.runNext();
    reopening.begin([&] { return ++second < 2; });
    while (queue.runNext()) {
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(queue.pauses, (std::vector<double>{1, 2, 1, 2}))
        << "a new begin starts from the shortest pause";

    // An owner that lets the device go during the attempt: nothing more is scheduled.
    reopening.begin([&] {
        reopening.cancel();
        return true;
    });
    EXPECT_TRUE(queue.runNext());
    EXPECT_FALSE(queue.runNext());
}

// One attempt on a real session: while its device cannot be opened yet the device is still waited for;
// once it can, the session holds it and runs.
TEST(Reopening, OpensTheSessionAgainOnceTheDeviceCanBeOpened) {
    auto provider = std::make_shared<SyntheticDeviceProvider>();
    DeviceDiscovery::setProvider(provider);
    {
        const CaptureDevice card{"card", "Capturadora HDMI", DeviceKind::video};
        CaptureSession session;
        session.setInputs(card, std::nullopt);
        ASSERT_FALSE(session.hasVideoInput());

        EXPECT_EQ(Reopening::openAgain(session, card), card);
        EXPECT_FALSE(session.hasVideoInput());
        EXPECT_FALSE(session.isRunning());

        provider->setCameras({card});
        EXPECT_EQ(Reopening::openAgain(session, card), std::nullopt);
        EXPECT_TRUE(session.hasVideoInput());
        EXPECT_TRUE(session.isRunning());
        EXPECT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 10s));
        EXPECT_EQ(Reopening::openAgain(session, card), std::nullopt)
            << "a device in the session is left alone";
        EXPECT_TRUE(session.isRunning());
        session.stopRunning();
    }
    DeviceDiscovery::setProvider(nullptr);
}
