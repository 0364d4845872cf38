#pragma once

#include <QImage>
#include <QSize>

#include <filesystem>
#include <optional>

namespace zelvo {

// Reads facts and pictures from media files. Blocking file work: call it off the GUI thread.
// Holds no state, so calls on any threads may run at once.
namespace MediaInfo {

// The container's duration in seconds; none when the file cannot be read or has no duration.
std::optional<double> duration(const std::filesystem::path& file);

struct TrackCounts {
    int video = 0;
    int audio = 0;
};
// How many video and audio tracks the file has; none when it cannot be read.
std::optional<TrackCounts> trackCounts(const std::filesystem::path& file);

// Which frame a poster is: the one nearest to the time, or the key frame at or before it (a single frame
// to decode, where the exact one can take a second's worth of frames).
enum class PosterFrame { exact, keyFrame };

// The decoded frame of the first video track at `seconds`, as `which` says, upright as the track says,
// scaled down to fit `box` keeping its aspect ratio (never enlarged; an empty box keeps the frame's
// own size). A null image when there is no frame to give.
QImage posterFrame(const std::filesystem::path& file, double seconds, QSize box,
                   PosterFrame which = PosterFrame::exact);

} // namespace MediaInfo

} // namespace zelvo
