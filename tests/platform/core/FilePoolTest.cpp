#include "platform/core/FilePool.h"

#include "OddEntries.h"
#include "TestSupport.h"
#include "platform/core/MainQueue.h"

#include <QObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

// Opening a pipe that has no writer, without O_NONBLOCK, waits as a read on a hung mount does.
TEST(FilePool, WorkThatHangsHoldsOnlyTheFilePoolAndIsGivenUpOn) {
    test::TempDir dir;
    test::OddEntries odd(dir.path(), 1);
    const std::filesystem::path pipe = odd.paths().front();
    const auto hang = [pipe] {
        const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    };

    // The GUI thread hears "none" once the limit has passed, and nothing more when the work ends late.
    QObject receiver;
    int calls = 0;
    std::optional<bool> handed = true;
    FilePool::runFor(&receiver, 50ms, hang, [&](std::optional<bool> result) {
        ++calls;
        handed = result;
    });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 20s));
    EXPECT_EQ(handed, std::nullopt);

    // Every thread of the file pool held: Qt's global pool, which painting waits on, is untouched, and a
    // wait on the file pool still ends at its limit.
    const int threads = FilePool::pool().maxThreadCount();
    for (int i = 1; i < threads; ++i) {
        FilePool::run(hang);
    }
    ASSERT_TRUE(test::waitUntil([&] { return FilePool::pool().activeThreadCount() == threads; }, 20s));
    EXPECT_TRUE(test::globalPoolAnswers());
    EXPECT_EQ(FilePool::await([] { return 1; }, 100ms), std::nullopt);

    ASSERT_TRUE(test::waitUntil(
        [&] {
            odd.releaseWaiting();
            return FilePool::pool().activeThreadCount() == 0;
        },
        20s));
    // The late result was posted before its thread went idle, so it is handled before this.
    bool after = false;
    MainQueue::async([&] { after = true; });
    ASSERT_TRUE(test::waitUntil([&] { return after; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FilePool::await([] { return 2; }, 20s), 2);
    EXPECT_FALSE(odd.guiStalled());
}

} // namespace
} // namespace zelvo
