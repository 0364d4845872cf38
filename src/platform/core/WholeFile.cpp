#include "platform/core/WholeFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

struct Shared {
    std::mutex mutex;
    WholeFile::Observer observer;
    std::optional<WholeFile::Fault> fault;
};

Shared& shared() {
    static Shared state;
    return state;
}

const fs::file_time_type startedAt = fs::file_time_type::clock::now();

// A test's injected fault for this step, used once.
bool injected(WholeFile::Step step) {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    if (state.fault && state.fault->step == step) {
        errno = state.fault->error;
        state.fault.reset();
        return true;
    }
    return false;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now: close is where some file systems (NFS, FUSE) report a failed write.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return !injected(WholeFile::Step::close) && ::close(fd) == 0;
    }

private:
    int fd_;
};

// The hidden temporary file beside the target, removed unless it was renamed into place.
class Temporary {
public:
    Temporary(const fs::path& target, mode_t mode) {
        const std::string name = target.filename().string();
        // The name stays within the file system's limit; a hidden one is never listed by the library.
        const std::string pattern = name.size() + 12 <= NAME_MAX ? "." + name + ".tmp-XXXXXX" : ".zelvo.tmp-XXXXXX";
        const std::string path = (target.parent_path() / pattern).string();
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        const int fd = injected(WholeFile::Step::open) ? -1 : ::mkostemp(buffer.data(), O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        path_ = buffer.data();
        fd_ = std::make_unique<Descriptor>(fd);
        ::fchmod(fd, mode);
    }
    ~Temporary() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int openError() const { return error_; }
    Descriptor& fd() { return *fd_; }
    const std::string& path() const { return path_; }
    void placed() { path_.clear(); }

private:
    std::string path_;
    std::unique_ptr<Descriptor> fd_;
    int error_ = 0;
};

using Step = WholeFile::Step;

struct Failed {
    Step step;
    int error;
};

// Writes every byte, going on after short writes; a write that takes nothing is a full disk.
std::optional<Failed> writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        if (injected(WholeFile::Step::write)) {
            return Failed{WholeFile::Step::write, errno};
        }
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed{WholeFile::Step::write, errno};
        }
        if (n == 0) {
            return Failed{WholeFile::Step::write, ENOSPC};
        }
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

// What follows the last write: the data on the disk, as many bytes there as were written, then closed.
std::optional<Failed> settle(Temporary& temporary, off_t written) {
    const int fd = temporary.fd().get();
    if (injected(WholeFile::Step::sync) || ::fsync(fd) != 0) {
        return Failed{WholeFile::Step::sync, errno};
    }
    struct stat info {};
    if (injected(WholeFile::Step::size) || ::fstat(fd, &info) != 0) {
        return Failed{WholeFile::Step::size, errno};
    }
    if (info.st_size != written) {
        return Failed{WholeFile::Step::size, EIO};
    }
    if (!temporary.fd().close()) {
        return Failed{WholeFile::Step::close, errno};
    }
    return std::nullopt;
}

// The rename itself reaches the disk only with its folder.
std::optional<Failed> syncFolder(const fs::path& folder) {
    if (injected(WholeFile::Step::syncFolder)) {
        return Failed{WholeFile::Step::syncFolder, errno};
    }
    const Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        // Some file systems cannot sync a folder at all; the rename stands there as it can.
        if (errno == EINVAL || errno == ENOTSUP || errno == EROFS) {
            return std::nullopt;
        }
        return Failed{WholeFile::Step::syncFolder, errno};
    }
    return std::nullopt;
}

[[noreturn]] void fail(const fs::path& file, const Failed& failed, WholeFile::Report report) {
    Error error = WholeFile::failure(file, failed.step, failed.error);
    if (report == WholeFile::Report::tell) {
        WholeFile::report(file, error);
    }
    throw error;
}

void succeed(const fs::path& file, WholeFile::Report report) {
    if (report == WholeFile::Report::tell) {
        WholeFile::report(file, std::nullopt);
    }
}

bool unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM;
}

// Never replaces what is at `target`. Where the file system cannot rename without replacing, a link
// does the same; where it has no links either (some FUSE mounts), a plain rename after a look.
bool renameNew(const std::string& from, const fs::path& target) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (!unsupported(errno)) {
        return false;
    }
    if (::link(from.c_str(), target.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (!unsupported(errno)) {
        return false;
    }
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), target.c_str()) == 0;
}

// Each step of a write whose temporary file is gone, its room given back, by the time the failure is
// returned: on a full disk the log line that reports it may need that room.
std::optional<Failed> writeWhole(const fs::path& target, std::string_view bytes, mode_t mode) {
    Temporary temporary(target, mode);
    if (temporary.openError() != 0) {
        return Failed{Step::open, temporary.openError()};
    }
    auto failed = writeAll(temporary.fd().get(), bytes.data(), bytes.size());
    if (!failed) {
        failed = settle(temporary, static_cast<off_t>(bytes.size()));
    }
    if (!failed && (injected(Step::rename) || ::rename(temporary.path().c_str(), target.c_str()) != 0)) {
        failed = Failed{Step::rename, errno};
    }
    if (failed) {
        return failed;
    }
    temporary.placed();
    return syncFolder(target.parent_path());
}

std::optional<Failed> copyWhole(const fs::path& source, const fs::path& target) {
    // Not blocking: opening a pipe for reading would wait for a writer.
    const Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (input.get() < 0 || ::fstat(input.get(), &info) != 0) {
        return Failed{Step::read, errno};
    }
    if (!S_ISREG(info.st_mode)) {
        return Failed{Step::read, EINVAL};
    }
    ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) & ~O_NONBLOCK);
    Temporary temporary(target, info.st_mode & 0777);
    if (temporary.openError() != 0) {
        return Failed{Step::open, temporary.openError()};
    }
    std::vector<char> chunk(1 << 20);
    off_t copied = 0;
    std::optional<Failed> failed;
    while (!failed) {
        const ssize_t n = injected(Step::read) ? -1 : ::read(input.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failed = Failed{Step::read, errno};
        } else if (n == 0) {
            break;
        } else {
            failed = writeAll(temporary.fd().get(), chunk.data(), static_cast<size_t>(n));
            copied += n;
        }
    }
    if (!failed) {
        failed = settle(temporary, copied);
    }
    if (!failed && (injected(Step::rename) || !renameNew(temporary.path(), target))) {
        failed = Failed{Step::rename, errno};
    }
    if (failed) {
        return failed;
    }
    temporary.placed();
    return syncFolder(target.parent_path());
}

} // namespace

void WholeFile::write(const fs::path& file, std::string_view bytes, mode_t mode, Report report) {
    // A link stays a link: what it points to is replaced, beside itself.
    std::error_code missing;
    std::error_code error;
    const fs::path target = fs::is_symlink(fs::symlink_status(file, missing)) ? fs::canonical(file, error) : file;
    if (error) {
        fail(file, {Step::open, error.value()}, report);
    }
    struct stat previous {};
    if (::stat(target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
        mode = previous.st_mode & 07777;
    }
    if (const auto failed = writeWhole(target, bytes, mode)) {
        fail(file, *failed, report);
    }
    succeed(file, report);
}

void WholeFile::copy(const fs::path& source, const fs::path& target, Report report) {
    if (const auto failed = copyWhole(source, target)) {
        fail(target, *failed, report);
    }
    succeed(target, report);
}

Error WholeFile::failure(const fs::path& file, Step step, int error) {
    static constexpr const char* during[] = {"al crearlo",          "al escribirlo",          "al leer el original",
                                             "al pasarlo al disco", "al comprobar su tamaño", "al cerrarlo",
                                             "al ponerlo en su sitio", "al pasar la carpeta al disco"};
    return Error(errorDomain, error,
                 "No se pudo guardar «" + file.string() + "» (" + during[static_cast<int>(step)] +
                     "): " + causeText(error) + ".");
}

std::string WholeFile::causeText(int error) {
    switch (error) {
    case ENOSPC:
        return "no queda espacio en el disco";
    case EDQUOT:
        return "se llenó la cuota del disco";
    case EFBIG:
        return "el archivo es más grande de lo que admite el disco";
    case EROFS:
        return "el disco es de solo lectura";
    case EACCES:
    case EPERM:
        return "no hay permiso para escribir en la carpeta";
    case ENOENT:
    case ENOTDIR:
        return "el archivo o su carpeta ya no existe";
    case EEXIST:
        return "ya hay un archivo con ese nombre";
    case EISDIR:
        return "hay una carpeta con ese nombre";
    case EINVAL:
        return "no es un archivo normal";
    case EIO:
        return "el disco no guardó todo lo escrito";
    default:
        return std::string("error del sistema: ") + std::strerror(error);
    }
}

namespace {

// Each kind of work's name: "." + prefix + "-" + 32 hexadecimal digits + extension.
struct WorkKind {
    std::string_view prefix;
    std::string_view extension;
};
constexpr WorkKind workKinds[] = {{"copia", ""}, {"recorte", ".mp4"}, {"mezcla", ".mp4"}};

bool allOf(std::string_view text, int (*kind)(int)) {
    return std::all_of(text.begin(), text.end(), [kind](char c) { return kind(static_cast<unsigned char>(c)) != 0; });
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

fs::path WholeFile::workName(const fs::path& folder, Work work) {
    static constexpr char digits[] = "0123456789abcdef";
    thread_local std::mt19937 random{std::random_device{}()};
    std::string suffix(32, '0');
    for (char& digit : suffix) {
        digit = digits[random() % 16];
    }
    const WorkKind& kind = workKinds[static_cast<int>(work)];
    return folder / ("." + std::string(kind.prefix) + "-" + suffix + std::string(kind.extension));
}

bool WholeFile::isLeftover(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') {
        return false;
    }
    // ".<name>.tmp-XXXXXX", as mkostemp fills it in.
    constexpr std::string_view tmp = ".tmp-";
    if (name.size() >= 2 + tmp.size() + 6 && name.substr(name.size() - 6 - tmp.size(), tmp.size()) == tmp &&
        allOf(name.substr(name.size() - 6), isalnum)) {
        return true;
    }
    constexpr std::string_view repair = ".reparando.mp4";
    if (name.size() > 1 + repair.size() && endsWith(name, repair)) {
        return true;
    }
    for (const WorkKind& kind : workKinds) {
        const size_t head = 1 + kind.prefix.size() + 1;
        if (name.size() == head + 32 + kind.extension.size() && name.substr(1, kind.prefix.size()) == kind.prefix &&
            name[head - 1] == '-' && endsWith(name, kind.extension) && allOf(name.substr(head, 32), isxdigit)) {
            return true;
        }
    }
    return false;
}

std::vector<fs::path> WholeFile::removeLeftovers(const fs::path& folder, fs::file_time_type before) {
    std::vector<fs::path> removed;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        if (!isLeftover(entry->path().filename().string())) {
            continue;
        }
        std::error_code ignored;
        const fs::file_status status = entry->symlink_status(ignored);
        const bool kept = status.type() != fs::file_type::regular && status.type() != fs::file_type::directory;
        if (kept || fs::last_write_time(entry->path(), ignored) >= before || ignored) {
            continue;
        }
        // remove_all takes links inside a folder copy away without following them.
        if (fs::remove_all(entry->path(), ignored) > 0 && !ignored) {
            removed.push_back(entry->path());
        }
    }
    return removed;
}

fs::file_time_type WholeFile::processStart() { return startedAt; }

void WholeFile::setObserver(Observer observer) {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    state.observer = std::move(observer);
}

void WholeFile::report(const fs::path& file, const MaybeError& failure) {
    Observer observer;
    {
        Shared& state = shared();
        std::lock_guard lock(state.mutex);
        observer = state.observer;
    }
    if (observer) {
        observer(file, failure);
    }
}

void WholeFile::injectFault(std::optional<Fault> fault) {
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    state.fault = fault;
}

} // namespace zelvo
