#pragma once

#include <filesystem>
#include <string_view>

namespace zelvo {

// Moments the benchmarks time, one line each: "<host clock, seconds> <event>\n". Off (every note is a
// no-op) until the program's test hooks open a file. Any thread; lines from several threads never mix.
class HookLog {
public:
    HookLog() = delete;

    // Appends to `file` from now on.
    static void open(const std::filesystem::path& file);
    // Notes `event` at the host clock's present time.
    static void note(std::string_view event);
    // Notes `event` at `hostTime` (seconds of HostClock).
    static void noteAt(double hostTime, std::string_view event);
};

} // namespace zelvo
