#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zelvo {

// One row of the library: a video file in the recordings folder with what the sidecar knows of it.
// A plain value, copied freely on any thread; its identity in lists is its url.
struct Recording {
    std::filesystem::path url;
    QDateTime created;
    int64_t size = 0;
    // Seconds; 0 while not known.
    double duration = 0;
    std::vector<double> markers;
    // Titles of the markers by index; may be shorter than markers.
    QStringList markerTitles;
    std::optional<QString> driveLink;
    // The file was read and holds no picture: empty, cut short or not a video.
    bool unreadable = false;

    const std::filesystem::path& id() const { return url; }
    // The file name without its extension.
    QString title() const;
    // The class folder beside the video, when something exists there (asked anew at each call).
    std::optional<std::filesystem::path> classFolder() const;

    bool operator==(const Recording&) const = default;
};

} // namespace zelvo

template <>
struct std::hash<zelvo::Recording> {
    size_t operator()(const zelvo::Recording& recording) const noexcept;
};
