#pragma once

#include <QCoroTask>

#include <filesystem>
#include <optional>

namespace zelvo {

class Library;

// Finishes the recordings that a crash left unfinished in the library's folder, as a stop would have:
// each video whose journal is still beside it is cut back to its last complete fragment, rewritten into
// an ordinary MP4 with its exact duration (packets copied, nothing encoded again), its sound tracks
// mixed, its class folder written and its library entry filed with the journal's marks.
// Lives on the GUI thread; journals are read and videos repaired on the file pool.
class RecordingRepair {
public:
    RecordingRepair() = delete;

    // Removes, in the background, what writes and copies cut short by the crash left in the recordings
    // and rescue folders, their class folders and the settings folder. Takes the journals there are now
    // (a recording started meanwhile keeps its own) and finishes their recordings one after the other.
    static QCoro::Task<> finishUnfinished(Library& library);

    // The file work for one video: its duration once repaired; none when nothing of it could be kept,
    // and the video is then removed. A video that is already an ordinary playable file is left as it
    // is. Blocking; any thread.
    static std::optional<double> repairFile(const std::filesystem::path& video);
    // The file work of that first step, in `folders` and one level of folders below each, "Material"
    // included. Blocking; any thread.
    static void removeLeftovers(const std::vector<std::filesystem::path>& folders);
};

} // namespace zelvo
