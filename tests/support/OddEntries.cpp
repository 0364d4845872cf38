#include "OddEntries.h"

#include "TestSupport.h"
#include "platform/core/MainQueue.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zelvo::test {

OddEntries::OddEntries(const std::filesystem::path& folder, int pipes, std::chrono::milliseconds guiDeadline) {
    for (int i = 1; i <= pipes; ++i) {
        const std::filesystem::path pipe = folder / ("tubo" + std::to_string(i) + ".mp4");
        if (mkfifo(pipe.c_str(), 0644) != 0) {
            std::abort();
        }
        pipes_.push_back(pipe);
        paths_.push_back(pipe);
    }
    const std::filesystem::path zero = folder / "cero.mp4";
    std::filesystem::create_symlink("/dev/zero", zero);
    paths_.push_back(zero);

    const std::filesystem::path socketPath = folder / "enchufe.m4v";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.string().size() >= sizeof address.sun_path) {
        std::abort();
    }
    std::strcpy(address.sun_path, socketPath.c_str());
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 1) != 0) {
        std::abort();
    }
    paths_.push_back(socketPath);

    const std::filesystem::path inner = folder / "carpeta.mov";
    std::filesystem::create_directory(inner);
    paths_.push_back(inner);

    const auto deadline = guiDeadline * deadlineScale();
    watchdog_ = std::thread([this, watch = watch_, deadline] {
        using Clock = std::chrono::steady_clock;
        auto answeredAt = Clock::now();
        int seen = watch->answered.load();
        while (!watch->stop.load()) {
            MainQueue::async([watch] { watch->answered.fetch_add(1); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (const int now = watch->answered.load(); now != seen) {
                seen = now;
                answeredAt = Clock::now();
            } else if (Clock::now() - answeredAt > deadline) {
                watch->stalled = true;
            }
            if (watch->stalled.load()) {
                releasePipes();
            }
        }
    });
}

OddEntries::~OddEntries() {
    watch_->stop = true;
    watchdog_.join();
    // Whoever still waits on a pipe gets a writer that goes at once, so its open ends and its reads
    // find the end; the entry goes first, so that nobody comes to wait on it afterwards.
    for (const std::filesystem::path& pipe : pipes_) {
        struct stat info {};
        if (::lstat(pipe.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
            continue;
        }
        const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ::unlink(pipe.c_str());
        if (writer >= 0) {
            ::close(writer);
        }
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
    // Only what is still ours: the code under test may have put a file in a pipe's place.
    for (const std::filesystem::path& path : paths_) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
}

void OddEntries::addPipe(const std::filesystem::path& path) {
    if (mkfifo(path.c_str(), 0644) != 0) {
        std::abort();
    }
    const std::lock_guard lock(pipesMutex_);
    pipes_.push_back(path);
    paths_.push_back(path);
}

bool OddEntries::contains(const std::filesystem::path& path) const {
    return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

bool OddEntries::releaseWaiting() {
    const std::lock_guard lock(pipesMutex_);
    bool waited = false;
    for (const std::filesystem::path& pipe : pipes_) {
        // Opening a pipe to write without waiting succeeds only when a reader is there. (The code under
        // test may have put a file in a pipe's place.)
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            struct stat info {};
            waited = waited || (fstat(writer, &info) == 0 && S_ISFIFO(info.st_mode));
            ::close(writer);
        }
    }
    return waited;
}

void OddEntries::releasePipes() const {
    const std::lock_guard lock(pipesMutex_);
    for (const std::filesystem::path& pipe : pipes_) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
}

bool globalPoolAnswers(std::chrono::milliseconds deadline) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    struct Meeting {
        std::atomic<int> arrived{0};
        std::atomic<bool> over{false};
    };
    auto meeting = std::make_shared<Meeting>();
    // Work the GUI thread has been asked to start goes first, so that its jobs are queued ahead.
    QCoreApplication::processEvents();
    // Each job stays until all have come, so all the pool's threads have to be free at once.
    for (int i = 0; i < threads; ++i) {
        pool->start([meeting, threads] {
            meeting->arrived.fetch_add(1);
            while (meeting->arrived.load() < threads && !meeting->over.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    const bool all = waitUntil([&] { return meeting->arrived.load() == threads; }, deadline);
    meeting->over = true;
    return all;
}

} // namespace zelvo::test
