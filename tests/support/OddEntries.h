#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvo::test {

// Entries that are no regular files, named like videos, as a teacher's folder can hold them: named
// pipes with no writer (a plain open() of one waits for good), a link to /dev/zero, a listening socket
// and a folder. While the object lives, a watchdog thread asks the GUI thread to answer every 100 ms;
// when it has not answered within `guiDeadline`, that is noted and the pipes are given a writer from
// then on, so that a test of code that hangs fails instead of hanging. The pipes are let go and every
// entry removed when the object dies.
class OddEntries {
public:
    OddEntries(const std::filesystem::path& folder, int pipes,
               std::chrono::milliseconds guiDeadline = std::chrono::seconds(10));
    ~OddEntries();
    OddEntries(const OddEntries&) = delete;
    OddEntries& operator=(const OddEntries&) = delete;

    // One more pipe, at a name the test chooses; let go and removed with the others.
    void addPipe(const std::filesystem::path& path);

    const std::vector<std::filesystem::path>& paths() const { return paths_; }
    bool contains(const std::filesystem::path& path) const;
    // True when anyone was waiting to open one of the pipes; they are let go.
    bool releaseWaiting();
    bool guiStalled() const { return watch_->stalled.load(); }

private:
    struct Watch {
        std::atomic<bool> stop{false};
        std::atomic<bool> stalled{false};
        std::atomic<int> answered{0};
    };

    void releasePipes() const;

    std::vector<std::filesystem::path> paths_;
    // The watchdog reads the pipes too.
    mutable std::mutex pipesMutex_;
    std::vector<std::filesystem::path> pipes_;
    int socket_ = -1;
    std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
    std::thread watchdog_;
};

// True when every thread of Qt's global pool takes a job within the deadline: none is held by
// anything. Runs the GUI event loop meanwhile.
bool globalPoolAnswers(std::chrono::milliseconds deadline = std::chrono::seconds(20));

} // namespace zelvo::test
