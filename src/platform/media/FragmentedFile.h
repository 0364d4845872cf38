#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zelvo {

// Reads and mends the box structure of a fragmented MP4 as the asset writer leaves it (a header with
// an empty movie, then movie fragments). Blocking file work; no state, any thread.
namespace FragmentedFile {

struct Extent {
    // Bytes from the start of the file to the end of the last complete fragment (its media data
    // included); 0 when the header itself is incomplete.
    int64_t completeBytes = 0;
    // Complete fragments.
    int fragments = 0;
    // Where the longest track ends in the complete fragments, in seconds.
    double seconds = 0;
};

// The extent of the open file `fd`; none when it does not start as a fragmented MP4.
std::optional<Extent> scan(int fd);

// Writes `seconds` as the movie duration in the header, which a fragmented file leaves at zero and
// which some players (GStreamer's) read instead of the fragments. False when the header is not there.
bool setMovieDuration(int fd, double seconds);

// Cuts the file back to its last complete fragment and sets the movie duration to what is left.
// Gives the extent kept; none when the file cannot be read or holds no complete fragment (it is then
// left as it was).
std::optional<Extent> cutToLastFragment(const std::filesystem::path& file);

} // namespace FragmentedFile

} // namespace zelvo
