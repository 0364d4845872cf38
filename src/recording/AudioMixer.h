#pragma once

#include <QFuture>

#include <filesystem>

namespace zelvo {

// Merges the system-sound and microphone tracks of a finished recording into one AAC track, copying
// the video as it is; a recording whose writer already mixed them keeps that mix and drops the two.
// Stateless; the work runs on the shared task pool.
class AudioMixer {
public:
    AudioMixer() = delete;

    // Rewrites `url` with one mixed audio track when it has a video track and two audio tracks or more;
    // otherwise leaves it alone. Never fails outward: on any failure the recording stays as it was, no
    // temporary file remains and one line goes to the system log. The future finishes when done.
    static QFuture<void> mixIfNeeded(std::filesystem::path url);

private:
    static void mix(const std::filesystem::path& url);
};

} // namespace zelvo
