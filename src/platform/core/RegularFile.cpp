#include "platform/core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelvo {

RegularFile RegularFile::open(const std::filesystem::path& path, Access access) {
    // O_NONBLOCK: a pipe opens at once instead of waiting for a writer; O_NOCTTY: a terminal named like
    // a video never becomes ours. Both are harmless on a regular file.
    const int mode = access == Access::readWrite ? O_RDWR : O_RDONLY;
    const int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return RegularFile(-1, errno);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return RegularFile(-1, error);
    }
    // Reads of a regular file are not changed by the flag, but a descriptor handed on should not carry it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return RegularFile(fd, 0);
}

std::optional<QByteArray> RegularFile::read(const std::filesystem::path& path, qint64 maxBytes) {
    const RegularFile file = open(path);
    if (!file.isOpen()) {
        return std::nullopt;
    }
    QByteArray bytes;
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.fd(), block, sizeof block);
        if (got == 0) {
            return bytes;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (bytes.size() + got > maxBytes) {
            return std::nullopt;
        }
        bytes.append(block, static_cast<qsizetype>(got));
    }
}

bool RegularFile::isRegular(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string RegularFile::descriptorPath() const {
    return "/proc/self/fd/" + std::to_string(fd_);
}

} // namespace zelvo
