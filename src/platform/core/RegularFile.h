#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>

namespace zelvo {

// A descriptor of a file that is known to be a regular one. The recordings and kit folders may hold
// anything under a video's name: a named pipe with no writer (whose plain open() waits for good), a
// device that never ends (a link to /dev/zero), a socket or a folder. Opening here never waits on what
// the name leads to, and anything but a regular file is refused. Any thread; one owner at a time.
class RegularFile {
public:
    enum class Access { read, readWrite };

    // Follows links. Refused: EISDIR for a folder, EINVAL for anything else that is not a regular file,
    // or the error of the open itself.
    static RegularFile open(const std::filesystem::path& path, Access access = Access::read);
    // The whole file when it is a regular one of at most `maxBytes`; none otherwise.
    static std::optional<QByteArray> read(const std::filesystem::path& path, qint64 maxBytes);
    static bool isRegular(const std::filesystem::path& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // errno of a refused open, 0 when open.
    int error() const { return error_; }
    // A name for this very file ("/proc/self/fd/N"), for libraries that open by name: it leads to the
    // file checked here even if the folder's entry has been replaced since.
    std::string descriptorPath() const;

private:
    RegularFile(int fd, int error) : fd_(fd), error_(error) {}

    int fd_ = -1;
    int error_ = 0;
};

} // namespace zelvo
