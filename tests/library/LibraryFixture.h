#pragma once

#include "library/Library.h"
#include "platform/core/Error.h"

#include <QByteArray>

#include <filesystem>
#include <string>

namespace zelvo::test {

// A 6 s H.264 + AAC MP4 (320×240, a keyframe each second), made once per test program with the
// ffmpeg command line. Empty path when ffmpeg is missing.
const std::filesystem::path& sampleVideo();

// Copies the sample video to the path.
void copySample(const std::filesystem::path& to);
// Writes a small file that is no video at all.
void writeFile(const std::filesystem::path& path, const QByteArray& bytes = "x");
QByteArray readFile(const std::filesystem::path& path);

// Runs a trim to its end on the event loop and gives its error, if any.
MaybeError trimAndWait(Library& library, const Recording& recording, double start, double end);

// The names of the listed rows, in order.
std::vector<std::string> rowNames(const Library& library);
// The duration of a media file as ffprobe reads it; negative when it cannot be read.
double probeDuration(const std::filesystem::path& path);

} // namespace zelvo::test
