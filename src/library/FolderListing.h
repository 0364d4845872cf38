#pragma once

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// Reads the recordings folder directly (one level, no recursion). Any thread.
namespace FolderListing {

struct Entry {
    std::string name;
    // Birth time where the file system keeps one, else the last modification; none when unreadable.
    std::optional<QDateTime> created;
    int64_t size = 0;
    uint64_t inode = 0;
};

// A visible name (no leading dot) whose extension, lower-cased, is mp4, mov or m4v.
bool isVideoName(std::string_view name);

// The video entries in the order the file system lists them: regular files only (links followed), so a
// pipe, device, socket or folder named like a video is left out. Empty when the folder cannot be read.
std::vector<Entry> videos(const std::filesystem::path& folder);

// The hidden file a recording keeps beside its video while it runs (".<video name>.diario.json"); it
// stays after a crash until the recording is finished at the next launch.
inline constexpr std::string_view journalSuffix = ".diario.json";
std::filesystem::path journalPath(const std::filesystem::path& video);
// A video whose journal is beside it: still being recorded, or cut short and waiting to be finished.
bool isUnfinished(const std::filesystem::path& video);

// Name → inode of the same entries, reading attributes only of links: what changes when an
// entry is added, removed, renamed or replaced, and stays the same while a file is being written.
std::map<std::string, uint64_t> videoNames(const std::filesystem::path& folder);

} // namespace FolderListing

} // namespace zelvo
