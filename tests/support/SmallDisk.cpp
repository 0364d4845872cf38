#include "SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo::test {

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
    std::filesystem::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = geteuid() == 0 &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
    if (limited_) {
        setrlimit(RLIMIT_FSIZE, &old_);
    }
}

bool SmallDisk::fill(const std::filesystem::path& growing) {
    if (mounted_) {
        return fillWhole();
    }
    return limitFiles(std::filesystem::file_size(growing) + 64 * 1024);
}

bool SmallDisk::leaveRoom(std::size_t bytes) {
    if (!mounted_) {
        return limitFiles(bytes);
    }
    if (!fillWhole()) {
        return false;
    }
    const std::filesystem::path filler = folder_ / ".relleno";
    std::error_code error;
    const auto size = std::filesystem::file_size(filler, error);
    if (error || size < bytes) {
        return false;
    }
    std::filesystem::resize_file(filler, size - bytes, error);
    return !error;
}

std::size_t SmallDisk::available() const {
    struct statvfs info {};
    if (::statvfs(folder_.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
}

// Writes the filler until not even one more byte fits.
bool SmallDisk::fillWhole() {
    const int fd = ::open((folder_ / ".relleno").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    ::close(fd);
    return true;
}

bool SmallDisk::limitFiles(std::size_t bytes) {
    if (!limited_) {
        getrlimit(RLIMIT_FSIZE, &old_);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(bytes), old_.rlim_max};
    limited_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    return limited_;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::set<std::string> namesUnder(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().lexically_relative(folder).string();
        if (name != ".relleno" && name != "lost+found") {
            names.insert(name);
        }
    }
    return names;
}

} // namespace zelvo::test
