#include "settings/DisplayWatch.h"

#include "platform/geometry/Screens.h"

#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// Timers that fire only when the test moves their clock, so the machine's speed plays no part.
struct ManualTimers {
    std::chrono::milliseconds now{0};
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> due;

    DisplayWatch::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            due.emplace_back(now + delay, std::move(fire));
        };
    }

    // Fires, in time order, every timer due by `time`.
    void advanceTo(std::chrono::milliseconds time) {
        for (;;) {
            const auto next = std::min_element(due.begin(), due.end(),
                                               [](const auto& a, const auto& b) { return a.first < b.first; });
            if (next == due.end() || next->first > time) {
                break;
            }
            now = next->first;
            auto fire = std::move(next->second);
            due.erase(next);
            fire();
        }
        now = time;
    }
};

} // namespace

TEST(DisplayWatchTest, OneNotificationPerBurstCountedFromItsFirstChange) {
    ManualTimers timers;
    DisplayWatch watch(nullptr, timers.scheduler());
    std::vector<std::chrono::milliseconds> posted;
    QObject::connect(&watch, &DisplayWatch::displaysChanged, [&] { posted.push_back(timers.now); });
    const auto changeAt = [&](std::chrono::milliseconds at) {
        timers.advanceTo(at);
        watch.noteChange();
        QCoreApplication::sendPostedEvents(&watch);
    };

    // Changes at 0, 0.3 and 0.5 s give one notification at 0.6 s; the one at 0.7 s a second at 1.3 s.
    for (const auto at : {0ms, 300ms, 500ms}) {
        changeAt(at);
    }
    timers.advanceTo(599ms);
    EXPECT_TRUE(posted.empty());
    changeAt(700ms);
    EXPECT_EQ(posted, (std::vector{600ms}));
    timers.advanceTo(1299ms);
    EXPECT_EQ(posted.size(), 1u);
    timers.advanceTo(10s);
    EXPECT_EQ(posted, (std::vector{600ms, 1300ms}));
}

TEST(DisplayWatchTest, ChangesFromOtherThreadsReachTheGuiThread) {
    ManualTimers timers;
    DisplayWatch watch(nullptr, timers.scheduler());
    int posted = 0;
    QObject::connect(&watch, &DisplayWatch::displaysChanged, [&] { ++posted; });
    std::thread([&watch] {
        for (int i = 0; i < 50; ++i) {
            watch.noteChange();
        }
    }).join();
    QCoreApplication::sendPostedEvents(&watch);
    EXPECT_EQ(timers.due.size(), 1u);
    timers.advanceTo(10s);
    EXPECT_EQ(posted, 1);
}

TEST(DisplayWatchTest, StartSubscribesTheSharedWatchToScreenChanges) {
    DisplayWatch::start();
    DisplayWatch::start();
    int posted = 0;
    QObject::connect(&DisplayWatch::shared(), &DisplayWatch::displaysChanged, [&] { ++posted; });
    emit ScreenWatcher::instance().screensChanged();
    ASSERT_TRUE(test::waitUntil([&] { return posted > 0; }, 10s));
    test::pump(900ms);
    EXPECT_EQ(posted, 1);
    EXPECT_STREQ(DisplayWatch::notificationName, "zelvo.pantallasCambiaron");
}
