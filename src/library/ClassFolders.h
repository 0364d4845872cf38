#pragma once

#include "library/Sidecar.h"

#include <filesystem>

namespace zelvo {

// The library's one door to the class folders beside its videos. GUI thread, like the library.
namespace ClassFolders {

// Where the class folder of a video lies (computed only).
std::filesystem::path folderFor(const std::filesystem::path& video);
// The class folder follows its video to a new name; it reports nothing. The video's sidecar entry
// gives the chapters should the folder's own record be unreadable.
void followRename(const std::filesystem::path& from, const std::filesystem::path& to, const LibraryMeta& known);
// The class folder keeps the chapters inside [start, end] of the video before its trim.
void followTrim(const std::filesystem::path& video, double start, double end);

} // namespace ClassFolders

} // namespace zelvo
