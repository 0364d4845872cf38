#include "platform/core/HookLog.h"

#include "platform/core/HostClock.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace zelvo {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::mutex lock;
std::unique_ptr<std::FILE, FileCloser> output;
std::atomic<bool> opened = false;

} // namespace

void HookLog::open(const std::filesystem::path& file) {
    std::scoped_lock guard(lock);
    output.reset(std::fopen(file.c_str(), "a"));
    opened = output != nullptr;
}


void HookLog::note(std::string_view event) {
    if (opened) {
        noteAt(HostClock::now(), event);
    }
}

void HookLog::noteAt(double hostTime, std::string_view event) {
    if (!opened) {
        return;
    }
    std::scoped_lock guard(lock);
    if (output) {
        std::fprintf(output.get(), "%.6f %.*s\n", hostTime, static_cast<int>(event.size()), event.data());
        std::fflush(output.get());
    }
}

} // namespace zelvo
