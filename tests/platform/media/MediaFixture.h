#pragma once

#include "platform/media/AssetWriter.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::test {

// Runs a shell command and returns its standard output.
std::string runCommand(const std::string& command);

// ffprobe's JSON view of a file: streams and format, or with packets of one stream.
nlohmann::json probe(const std::filesystem::path& file, const std::string& extra = "");
// Packets of one stream ("v:0", "a:0" …): pts_time, duration_time, flags, size, data_hash.
nlohmann::json probePackets(const std::filesystem::path& file, const std::string& stream, bool withHash = false);

// The types of the file's top-level boxes, in file order ("ftyp", "moov", "mdat" …).
std::vector<std::string> topLevelBoxes(const std::filesystem::path& file);
// The media time at which each track's edit list starts it, in the track's own units; 0 for a track
// without an edit list, -1 for an empty edit (a delay).
std::vector<int64_t> editListStarts(const std::filesystem::path& file);

// Decodes the first channel of one audio stream as float32 at 48 kHz.
std::vector<float> decodeAudio(const std::filesystem::path& file, const std::string& stream);

// A picture that moves with `index` and carries some noise, so the encoder has real work.
PixelBufferRef makeTestFrame(int width, int height, PixelFormat format, int index, uint32_t seed = 1);

struct TestMovie {
    int width = 640;
    int height = 360;
    int fps = 30;
    double seconds = 4.0;
    int64_t bitRate = 2'000'000;
    int audioTracks = 0;          // 0, 1 or 2
    double audioLevel[2] = {0.3, 0.3};
    double toneStart[2] = {0, 0}; // seconds of silence before each track's tone
    double holeStart[2] = {0, 0}; // no sound buffers at all are delivered in [holeStart, holeEnd)
    double holeEnd[2] = {0, 0};
    bool alternateFormats = false; // every other frame BGRA at another size
    bool encodersFirst = false;    // the encoders are opened before the writer is given its file
    bool madeMix = false;          // the writer also sums the sound tracks into a track of their mix
};

// Writes a movie with our writer, feeding it as fast as the inputs are ready. Fails the test on error.
void writeTestMovie(const std::filesystem::path& file, const TestMovie& movie);

} // namespace zelvo::test
