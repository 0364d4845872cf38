#include "TestSupport.h"
#include "platform/core/DispatchTimer.h"
#include "platform/core/Error.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/MediaTime.h"
#include "platform/core/Published.h"
#include "platform/core/SerialQueue.h"
#include "platform/core/TaskPool.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread) {
    SerialQueue queue("zelvo.prueba");
    std::vector<int> order;
    std::mutex m;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            EXPECT_TRUE(queue.isCurrent());
            std::lock_guard lock(m);
            order.push_back(i);
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInline) {
    SerialQueue queue("zelvo.prueba");
    bool inner = false;
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(SerialQueue, DelayedWorkRunsByDeadline) {
    SerialQueue queue("zelvo.prueba");
    std::vector<int> order;
    std::mutex m;
    std::atomic<int> done{0};
    const double start = HostClock::now();
    queue.after(0.06, [&] { std::lock_guard l(m); order.push_back(2); done++; });
    queue.after(0.02, [&] { std::lock_guard l(m); order.push_back(1); done++; });
    queue.async([&] { std::lock_guard l(m); order.push_back(0); done++; });
    while (done < 3 && HostClock::now() - start < 30) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(HostClock::now() - start, 0.06);
}

TEST(DispatchTimer, FiresAtOnceThenAtFixedDeadlinesUntilCancelled) {
    SerialQueue queue("zelvo.prueba");
    std::vector<double> firings;
    std::mutex m;
    const auto count = [&] {
        std::lock_guard l(m);
        return firings.size();
    };
    const double start = HostClock::now();
    auto timer = DispatchTimer::start(queue, 0.02, [&] {
        std::lock_guard l(m);
        firings.push_back(HostClock::now() - start);
    });
    const double deadline = start + 30;
    while (count() < 5 && HostClock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    timer->cancel();
    queue.sync([] {});
    const size_t fired = count();
    ASSERT_GE(fired, 5u);
    // Never early: the n-th firing comes at or after start + n × interval (later when a stall made it
    // skip deadlines).
    for (size_t n = 1; n < fired; ++n) {
        EXPECT_GE(firings[n], 0.02 * static_cast<double>(n) - 0.001) << n;
    }
    queue.sync([] {});
    EXPECT_EQ(count(), fired);
}

TEST(DispatchTimer, StopsWhenItsOwnerIsGone) {
    SerialQueue queue("zelvo.prueba");
    auto owner = std::make_shared<std::atomic<int>>(0);
    auto timer = DispatchTimer::start<std::atomic<int>>(queue, 0.01, owner, [](std::atomic<int>& n) { n++; });
    std::this_thread::sleep_for(40ms);
    std::weak_ptr<std::atomic<int>> weak = owner;
    queue.sync([&] { owner.reset(); });
    EXPECT_TRUE(weak.expired());
    std::this_thread::sleep_for(30ms);
    SUCCEED();
}

TEST(MediaTime, ArithmeticAndOrdering) {
    const MediaTime a(1, 30), b(1, 60);
    EXPECT_EQ(a + b, MediaTime(3, 60));
    EXPECT_EQ(a - b, MediaTime(1, 60));
    EXPECT_LT(b, a);
    EXPECT_EQ(MediaTime(2, 60), a);
    EXPECT_FALSE((a + MediaTime::invalid()).isValid());
    EXPECT_LT(MediaTime::invalid(), MediaTime(-100, 1));
    EXPECT_DOUBLE_EQ(MediaTime(15, 10).seconds(), 1.5);
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 600), MediaTime(900, 600));
    EXPECT_EQ(MediaTime(1, 3).convertScale(600), MediaTime(200, 600));
    // Host clock seconds in nanoseconds do not overflow on subtraction.
    const MediaTime big(4'000'000'000'000'000'000LL, 1'000'000'000);
    EXPECT_EQ(big - MediaTime(1, 1), MediaTime(3'999'999'999'000'000'000LL, 1'000'000'000));
}

TEST(HostClock, IsMonotonicSeconds) {
    const double a = HostClock::now();
    std::this_thread::sleep_for(5ms);
    const double b = HostClock::now();
    EXPECT_GT(b - a, 0.004);
    // Both forms read the same clock.
    const double before = HostClock::now();
    const double seconds = HostClock::nowTime().seconds();
    EXPECT_GE(seconds, before - 1e-6);
    EXPECT_LE(seconds, HostClock::now() + 1e-6);
}

TEST(Published, NotifiesEveryAssignmentWillChangeBeforeTheValue) {
    ObservableObject owner;
    Published<int> value(1, &owner);
    std::vector<std::string> events;
    QObject::connect(&owner, &ObservableObject::objectWillChange, [&] {
        events.push_back("object:" + std::to_string(value.get()));
    });
    value.onWillChange(&owner, [&] { events.push_back("will:" + std::to_string(value.get())); });
    value.observe(&owner, [&](const int& v) { events.push_back("did:" + std::to_string(v)); });
    value = 2;
    value = 2;
    EXPECT_EQ(events, (std::vector<std::string>{"object:1", "will:1", "did:2", "object:2", "will:2", "did:2"}));
    value.setSilently(5);
    EXPECT_EQ(events.size(), 6u);
    EXPECT_EQ(value.get(), 5);
}

TEST(Error, CarriesDomainCodeAndText) {
    const Error e("ZelvoStudio", 3, "No se pudo recortar");
    EXPECT_EQ(e.logText(), "ZelvoStudio 3 No se pudo recortar");
    EXPECT_STREQ(e.what(), "No se pudo recortar");
}

static QCoro::Task<int> sumOnPool() {
    const int a = co_await runOnPool([] {
        EXPECT_FALSE(MainQueue::isMainThread());
        return 20;
    });
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    EXPECT_TRUE(MainQueue::isMainThread());
    co_return a + 22;
}

TEST(Coroutines, AwaitThePoolAndTimersOnTheGuiThread) {
    EXPECT_TRUE(MainQueue::isMainThread());
    std::optional<int> result;
    auto task = sumOnPool().then([&](int v) { result = v; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
}

TEST(MainQueue, PostsFromOtherThreadsToTheGuiThread) {
    SerialQueue queue("zelvo.prueba");
    std::atomic<bool> ran{false};
    queue.async([&] {
        MainQueue::after(0.02, [&] {
            EXPECT_TRUE(MainQueue::isMainThread());
            ran = true;
        });
    });
    EXPECT_TRUE(test::waitUntil([&] { return ran.load(); }));
}

// A result reaches its receiver on the GUI thread; a receiver destroyed while the work runs gets
// nothing, and nothing touches it (the work finishes only after it is gone).
TEST(TaskPool, ResultsReachOnlyReceiversStillThere) {
    QObject kept;
    std::optional<int> delivered;
    runOnPoolFor(
        &kept, [] { return 7; },
        [&](int v) {
            EXPECT_TRUE(MainQueue::isMainThread());
            delivered = v;
        });
    ASSERT_TRUE(test::waitUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, 7);

    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    bool called = false;
    auto gone = std::make_unique<QObject>();
    runOnPoolFor(
        gone.get(),
        [&] {
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
            finished = true;
            return 1;
        },
        [&](int) { called = true; });
    gone.reset();
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return finished.load(); }));
    test::pump(100ms);
    EXPECT_FALSE(called);
}

// What pool work wrote before it ended (a buffer, a result, the error it threw) is there, whole, for
// whoever waits on its future, whichever way it waits; the pool's threads are reused from round to round.
// Under ThreadSanitizer this also holds the hand-offs through Qt, which it cannot see into, to account.
static QCoro::Task<std::string> awaitFilled(int round) {
    std::string text;
    co_await runOnPool([&text, round] { text.assign(200, static_cast<char>('a' + round % 26)); });
    co_return text;
}

TEST(TaskPool, WhatTheWorkLeftIsSeenByWhoeverWaits) {
    for (int round = 0; round < 40; ++round) {
        const std::string expected(200, static_cast<char>('a' + round % 26));

        std::string filled;
        runOnPool([&] { filled = expected; }).waitForFinished();
        EXPECT_EQ(filled, expected);

        EXPECT_EQ(runOnPool([&] { return expected; }).result(), expected);

        try {
            runOnPool([&] { throw Error("zelvo.prueba", round, expected); }).waitForFinished();
            ADD_FAILURE() << "the error did not come out of the future";
        } catch (const Error& error) {
            EXPECT_EQ(error.localizedDescription(), expected);
        }

        std::optional<std::string> awaited;
        auto task = awaitFilled(round).then([&](std::string text) { awaited = std::move(text); });
        ASSERT_TRUE(test::waitUntil([&] { return awaited.has_value(); }));
        EXPECT_EQ(*awaited, expected);
    }
}

// Work posted from another thread finds what that thread wrote before posting it, and its captures go
// with it, while that thread keeps running.
TEST(MainQueue, PostedWorkSeesWhatItsThreadWrote) {
    constexpr size_t posts = 100;
    std::vector<std::string> seen;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (size_t i = 0; i < posts; ++i) {
            auto text = std::make_shared<std::string>(200, static_cast<char>('a' + i % 26));
            MainQueue::async([text, &seen] { seen.push_back(*text); });
        }
        while (!done) {
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool all = test::waitUntil([&] { return seen.size() == posts; });
    done = true;
    poster.join();
    ASSERT_TRUE(all);
    for (size_t i = 0; i < posts; ++i) {
        EXPECT_EQ(seen[i], std::string(200, static_cast<char>('a' + i % 26)));
    }
}

// A thread that starts a child process keeps its hand-offs: what it wrote before is seen, whole, by work
// it hands on after. Under ThreadSanitizer this also holds its view of Qt's child processes, which share
// the parent's memory until they exec (platform/core/ChildClone.cpp), to account.
TEST(SerialQueue, WorkHandedOnAfterAChildProcessStartedSeesWhatCameBefore) {
    SerialQueue queue("zelvo.prueba");
    std::string text(200, 'a');
    QProcess child;
    child.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0);
    queue.sync([&] {
        EXPECT_EQ(text, std::string(200, 'a'));
        text.assign(200, 'b');
    });
    EXPECT_EQ(text, std::string(200, 'b'));
}
