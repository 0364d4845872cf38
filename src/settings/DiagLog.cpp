#include "settings/DiagLog.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zelvo {

namespace {

std::mutex logMutex; // guards the path and serialises the writers
std::optional<std::filesystem::path> currentFile;

std::filesystem::path stateHome() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && std::filesystem::path(state).is_absolute()) {
        return state;
    }
    return std::filesystem::path(QDir::homePath().toStdString()) / ".local" / "state";
}

void makeFolder(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
}

// Caller holds logMutex.
const std::filesystem::path& pathLocked() {
    if (!currentFile) {
        currentFile = DiagLog::defaultFile();
        makeFolder(*currentFile);
    }
    return *currentFile;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

int openForAppend(const std::filesystem::path& file) {
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

std::filesystem::path DiagLog::defaultFile() { return stateHome() / "Zelvo Studio" / "app.log"; }

std::filesystem::path DiagLog::file() {
    std::lock_guard lock(logMutex);
    return pathLocked();
}

void DiagLog::setFile(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(logMutex);
    currentFile = std::move(file);
    if (currentFile) {
        makeFolder(*currentFile);
    }
}

void DiagLog::write(const QString& line) { write(std::string_view(line.toStdString())); }

void DiagLog::write(std::string_view line) {
    std::string entry = timestamp();
    entry += ' ';
    entry += line;
    entry += '\n';

    std::lock_guard lock(logMutex);
    const auto& file = pathLocked();
    int fd = openForAppend(file);
    if (fd < 0 && errno == ENOENT) {
        // The folder went away since it was made.
        makeFolder(file);
        fd = openForAppend(file);
    }
    if (fd < 0) {
        return;
    }
    const char* data = entry.data();
    size_t left = entry.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    ::close(fd);
}

} // namespace zelvo
