#include "settings/DisplayWatch.h"

#include "platform/geometry/Screens.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

TEST(DisplayWatchTest, OneNotificationPerBurstCountedFromItsFirstChange) {
    DisplayWatch watch;
    QElapsedTimer clock;
    std::vector<qint64> posted;
    QObject::connect(&watch, &DisplayWatch::displaysChanged, [&] { posted.push_back(clock.elapsed()); });

    clock.start();
    watch.noteChange();
    for (int at : {300, 500, 700}) {
        QTimer::singleShot(at, Qt::PreciseTimer, &watch, [&watch] { watch.noteChange(); });
    }
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() >= 2; }, 10s));
    test::pump(1000ms);

    // Changes at 0, 0.3 and 0.5 s give one notification at about 0.6 s; the one at 0.7 s a second at about 1.3 s.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_GE(posted[0], 590);
    EXPECT_LT(posted[0], 700 + 600);
    EXPECT_GE(posted[1], 700 + 590);
}

TEST(DisplayWatchTest, ChangesFromOtherThreadsReachTheGuiThread) {
    DisplayWatch watch;
    int posted = 0;
    QObject::connect(&watch, &DisplayWatch::displaysChanged, [&] { ++posted; });
    std::thread([&watch] {
        for (int i = 0; i < 50; ++i) {
            watch.noteChange();
        }
    }).join();
    ASSERT_TRUE(test::waitUntil([&] { return posted > 0; }, 10s));
    test::pump(900ms);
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
