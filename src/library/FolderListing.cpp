#include "library/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace zelvo::FolderListing {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openFolder(const std::filesystem::path& folder) {
    return DirHandle(opendir(folder.c_str()));
}

// Pipes, devices, sockets and folders are never listed: only a regular file can be read as a video, and
// opening the others can wait for good. Links are followed where the entry is read.
bool mayBeRegular(unsigned char type) {
    return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN;
}

QDateTime fromTimestamp(const struct statx_timestamp& stamp) {
    return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1'000'000);
}

} // namespace

bool isVideoName(std::string_view name) {
    if (name.empty() || name.front() == '.') {
        return false;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "mp4" || extension == "mov" || extension == "m4v";
}

std::vector<Entry> videos(const std::filesystem::path& folder) {
    std::vector<Entry> entries;
    const DirHandle dir = openFolder(folder);
    if (!dir) {
        return entries;
    }
    const int fd = dirfd(dir.get());
    while (const dirent* item = readdir(dir.get())) {
        if (!isVideoName(item->d_name) || !mayBeRegular(item->d_type)) {
            continue;
        }
        Entry entry{item->d_name, std::nullopt, 0, item->d_ino};
        struct statx info {};
        if (statx(fd, item->d_name, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME,
                  &info) == 0) {
            // Through links too: a link to /dev/zero named like a video is no video.
            if ((info.stx_mask & STATX_TYPE) != 0 && !S_ISREG(info.stx_mode)) {
                continue;
            }
            if ((info.stx_mask & STATX_SIZE) != 0) {
                entry.size = static_cast<int64_t>(info.stx_size);
            }
            if ((info.stx_mask & STATX_BTIME) != 0) {
                entry.created = fromTimestamp(info.stx_btime);
            } else if ((info.stx_mask & STATX_MTIME) != 0) {
                entry.created = fromTimestamp(info.stx_mtime);
            }
        } else if (item->d_type != DT_REG) {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::map<std::string, uint64_t> videoNames(const std::filesystem::path& folder) {
    std::map<std::string, uint64_t> names;
    const DirHandle dir = openFolder(folder);
    if (!dir) {
        return names;
    }
    const int fd = dirfd(dir.get());
    while (const dirent* item = readdir(dir.get())) {
        if (!isVideoName(item->d_name) || !mayBeRegular(item->d_type)) {
            continue;
        }
        // Only links and entries of file systems that give no type are asked.
        struct statx info {};
        if (item->d_type != DT_REG &&
            statx(fd, item->d_name, AT_STATX_SYNC_AS_STAT, STATX_TYPE, &info) == 0 &&
            (info.stx_mask & STATX_TYPE) != 0 && !S_ISREG(info.stx_mode)) {
            continue;
        }
        names.emplace(item->d_name, item->d_ino);
    }
    return names;
}

std::filesystem::path journalPath(const std::filesystem::path& video) {
    return video.parent_path() / ("." + video.filename().string() + std::string(journalSuffix));
}

bool isUnfinished(const std::filesystem::path& video) {
    std::error_code ec;
    return std::filesystem::exists(journalPath(video), ec);
}

} // namespace zelvo::FolderListing
