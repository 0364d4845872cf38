#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zelvo {

// Free space of volumes. Any thread.
class DiskSpace {
public:
    DiskSpace() = delete;

    // Bytes that an ordinary user can still write on the volume that holds the path (or would hold it: a path
    // that does not exist yet is measured at its nearest existing folder). None when it cannot be read.
    static std::optional<uint64_t> availableBytes(const std::filesystem::path& path);
};

} // namespace zelvo
