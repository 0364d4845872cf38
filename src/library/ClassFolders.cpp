#include "library/ClassFolders.h"

#include "classkit/ClassKit.h"

namespace zelvo::ClassFolders {

std::filesystem::path folderFor(const std::filesystem::path& video) {
    return ClassKit::folder(video);
}

void followRename(const std::filesystem::path& from, const std::filesystem::path& to, const LibraryMeta& known) {
    std::vector<Chapter> chapters;
    for (size_t index = 0; index < known.markers.size(); ++index) {
        // Untitled markers get the name the recorder gives them.
        const QString title = known.titles && index < static_cast<size_t>(known.titles->size())
                                  ? known.titles->at(static_cast<qsizetype>(index))
                                  : QStringLiteral("Marcador %1").arg(index + 1);
        chapters.push_back(Chapter{known.markers[index], title, std::nullopt});
    }
    ClassKit::renameFolder(from, to, chapters);
}

void followTrim(const std::filesystem::path& video, double start, double end) {
    ClassKit::trimChapters(video, start, end);
}

} // namespace zelvo::ClassFolders
