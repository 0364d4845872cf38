#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <csignal>
#include <future>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(SingleInstanceTest, LaterLaunchHandsItsRequestToTheRunningOne) {
    test::TempDir dir;
    const QString path = dir.qpath() + QStringLiteral("/zelvo.sock");
    SingleInstance first(path);
    SingleInstance later(path);
    EXPECT_FALSE(later.sendToRunning(QStringLiteral("reopen"), 500)); // nobody listens yet

    ASSERT_TRUE(first.listen());
    first.setAnswer([](const QString& request) { return request == QLatin1String("state") ? QStringLiteral("idle") : QString(); });
    QStringList requests;
    QObject::connect(&first, &SingleInstance::requested, [&](const QString& request) { requests << request; });
    // The running program answers from its event loop; the later launch waits in its own thread.
    auto sent = std::async(std::launch::async, [&] { return later.sendToRunning(QStringLiteral("reopen")); });
    ASSERT_TRUE(test::waitUntil([&] { return requests.size() == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(requests.at(0), QStringLiteral("reopen"));

    auto answered = std::async(std::launch::async, [&] { return later.ask(QStringLiteral("state")); });
    ASSERT_TRUE(test::waitUntil([&] { return requests.size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(answered.get(), QStringLiteral("idle"));
}

TEST(SingleInstanceTest, ABusyProgramKeepsItsSocketAndTakesTheRequestWhenItCan) {
    test::TempDir dir;
    const QString path = dir.qpath() + QStringLiteral("/zelvo.sock");
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    QStringList requests;
    QObject::connect(&running, &SingleInstance::requested, [&](const QString& request) { requests << request; });

    // Its event loop does not run while the later launch waits, nor while another launch starts.
    EXPECT_TRUE(SingleInstance(path).sendToRunning(QStringLiteral("reopen"), 100));
    SingleInstance sameMoment(path);
    EXPECT_FALSE(sameMoment.listen());

    // The sender is gone by the time the request is read.
    ASSERT_TRUE(test::waitUntil([&] { return !requests.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(requests, QStringList{QStringLiteral("reopen")});
}

TEST(SingleInstanceTest, AProgramPastItsEventLoopTakesNoRequest) {
    test::TempDir dir;
    const QString path = dir.qpath() + QStringLiteral("/zelvo.sock");
    SingleInstance ending(path);
    ASSERT_TRUE(ending.listen());
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_FALSE(SingleInstance(path).sendToRunning(QStringLiteral("reopen"), 100));
}

TEST(SingleInstanceTest, AProgramThatClosesUnansweredDidNotTakeTheRequest) {
    test::TempDir dir;
    const QString path = dir.qpath() + QStringLiteral("/zelvo.sock");
    QLocalServer ending; // a program on its way out
    ASSERT_TRUE(ending.listen(path));
    auto sent = std::async(std::launch::async, [&] { return SingleInstance(path).sendToRunning(QStringLiteral("reopen"), 10000); });
    ASSERT_TRUE(ending.waitForNewConnection(10000));
    delete ending.nextPendingConnection();
    EXPECT_FALSE(sent.get());
}

TEST(SingleInstanceTest, StaleSocketOfADeadProgramIsTakenOver) {
    test::TempDir dir;
    const QString path = dir.qpath() + QStringLiteral("/zelvo.sock");
    {
        SingleInstance dead(path);
        ASSERT_TRUE(dead.listen());
    }
    QFile leftover(path);
    leftover.open(QIODevice::WriteOnly); // a socket file nobody answers on
    SingleInstance next(path);
    EXPECT_TRUE(next.listen());
}

TEST(TerminationSignalsTest, ArriveOnTheEventLoop) {
    TerminationSignals terminations;
    ASSERT_TRUE(terminations.install({SIGHUP, SIGTERM}));
    std::vector<int> received;
    QObject::connect(&terminations, &TerminationSignals::received, [&](int number) { received.push_back(number); });
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGTERM}));
}

} // namespace
} // namespace zelvo
