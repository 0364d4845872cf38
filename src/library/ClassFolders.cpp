#include "library/ClassFolders.h"

#include "classkit/ClassKit.h"

namespace zelvo::ClassFolders {

std::filesystem::path folderFor(const std::filesystem::path& video) {
    return ClassKit::folder(video);
}

void followRename(const std::filesystem::path& from, const std::filesystem::path& to) {
    ClassKit::renameFolder(from, to);
}

void followTrim(const std::filesystem::path& video, double start, double end) {
    ClassKit::trimChapters(video, start, end);
}

} // namespace zelvo::ClassFolders
