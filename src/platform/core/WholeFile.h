#pragma once

#include "platform/core/Error.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zelvo {

// Writes and copies files whole or not at all. The bytes go to a hidden temporary name in the target's
// folder; every step is checked (each write, short ones and a full disk included, fsync, the size the
// file system holds, close, rename, fsync of the folder), and on any failure the temporary file is
// removed and the previous version stays as it was. A failure throws `Error` (domain `errorDomain`,
// code the system's errno) whose text names the file and the cause in Spanish.
//
// The outcome of every write and copy is also handed to the observer, so one place can log failures
// and tell the teacher. Any thread; the observer is called on the thread that wrote.
class WholeFile {
public:
    WholeFile() = delete;

    static constexpr const char* errorDomain = "zelvo.archivo";

    enum class Step { open, write, read, sync, size, close, rename, syncFolder };

    enum class Report { tell, quiet };

    // Replaces `file` with `bytes`; where `file` is a symbolic link, the file it points to. The new file keeps
    // the mode of the one it replaces; a new one gets `mode`.
    static void write(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0644,
                      Report report = Report::tell);
    // Copies the regular file `source` to `target`, which must not exist yet (nothing is replaced: a file
    // that appears there meanwhile stays). Anything but a regular file is refused without being opened
    // for reading, so a pipe or a device cannot hold the copy.
    static void copy(const std::filesystem::path& source, const std::filesystem::path& target,
                     Report report = Report::tell);

    // Hidden names in `folder` for work made whole before it is renamed into place: a folder copied whole,
    // a trimmed video, a video with its sound mixed.
    enum class Work { copy, trim, mix };
    static std::filesystem::path workName(const std::filesystem::path& folder, Work work);
    // Whether `name` is one of the hidden names writes, copies and the work above use, or a repair's
    // (".<video>.reparando.mp4"): only work cut short by a crash leaves them behind.
    static bool isLeftover(std::string_view name);
    // Removes from `folder` (not below it) what writes and copies cut short left there, when it was last
    // changed before `before`, so that one under way now keeps its file. Links are never followed.
    // Returns what was removed. Blocking; any thread.
    static std::vector<std::filesystem::path> removeLeftovers(const std::filesystem::path& folder,
                                                              std::filesystem::file_time_type before);
    // When this process started: everything older with a leftover's name is a crash's.
    static std::filesystem::file_time_type processStart();

    // The failure of a step of `file`, as `write` and `copy` throw it.
    static Error failure(const std::filesystem::path& file, Step step, int error);
    // The cause of a system error as the teacher reads it ("no queda espacio en el disco").
    static std::string causeText(int error);

    // Told of every outcome: no error once `file` was written whole, else the failure. Reports made with
    // Report::quiet are not told; callers that handle a whole group of files report it themselves.
    using Observer = std::function<void(const std::filesystem::path& file, const MaybeError& failure)>;
    static void setObserver(Observer observer);
    static void report(const std::filesystem::path& file, const MaybeError& failure);

    // Tests: makes the next attempt of `step` fail with `error`, as the system would (nullopt: none).
    struct Fault {
        Step step;
        int error;
    };
    static void injectFault(std::optional<Fault> fault);
};

} // namespace zelvo
