#include "library/Recording.h"

#include "library/ClassFolders.h"

#include <QHash>

namespace zelvo {

QString Recording::title() const {
    return QString::fromStdString(url.stem().string());
}

std::optional<std::filesystem::path> Recording::classFolder() const {
    std::filesystem::path folder = ClassFolders::folderFor(url);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
        return folder;
    }
    return std::nullopt;
}

} // namespace zelvo

size_t std::hash<zelvo::Recording>::operator()(const zelvo::Recording& recording) const noexcept {
    size_t seed = std::hash<std::filesystem::path>()(recording.url);
    const auto combine = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(recording.created.isValid() ? static_cast<size_t>(recording.created.toMSecsSinceEpoch()) : 0);
    combine(std::hash<int64_t>()(recording.size));
    combine(std::hash<double>()(recording.duration));
    for (const double marker : recording.markers) {
        combine(std::hash<double>()(marker));
    }
    for (const QString& title : recording.markerTitles) {
        combine(qHash(title));
    }
    combine(recording.driveLink ? qHash(*recording.driveLink) : 0);
    return seed;
}
