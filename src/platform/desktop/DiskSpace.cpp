#include "platform/desktop/DiskSpace.h"

#include <sys/statvfs.h>

namespace zelvo {

std::optional<uint64_t> DiskSpace::availableBytes(const std::filesystem::path& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(path, error);
    if (error) {
        return std::nullopt;
    }
    while (!std::filesystem::exists(existing, error)) {
        if (!existing.has_relative_path()) {
            return std::nullopt;
        }
        existing = existing.parent_path();
    }
    struct statvfs volume {};
    if (statvfs(existing.c_str(), &volume) != 0) {
        return std::nullopt;
    }
    // f_bavail leaves out the blocks kept for the superuser.
    return static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
}

} // namespace zelvo
