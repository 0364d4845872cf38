#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

namespace zelvo::test {

// A small file system over a folder that a test fills: a tmpfs where the machine lets us mount one (as
// root), filled to the byte by a hidden file ".relleno"; else a limit on the size of every file this
// process writes (then writes fail with "file too large" instead of "disk full", and SIGXFSZ is ignored).
// The folder is created if needed; the tmpfs is unmounted and the limit lifted when the object dies.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

    // No more room for `growing`: a full disk, or files limited to a little over its present size.
    bool fill(const std::filesystem::path& growing);
    // Room left for `bytes` more, as near as the file system counts (a tmpfs counts whole pages); without
    // a tmpfs, every file is limited to `bytes`.
    bool leaveRoom(std::size_t bytes);
    // What the file system still has room for.
    std::size_t available() const;

private:
    bool fillWhole();
    bool limitFiles(std::size_t bytes);

    std::filesystem::path folder_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit old_{};
};

// A file's bytes; empty when it cannot be read.
std::string contentsOf(const std::filesystem::path& file);
// Every name under `folder`, at any depth, relative to it; SmallDisk's filler is left out.
std::set<std::string> namesUnder(const std::filesystem::path& folder);

} // namespace zelvo::test
