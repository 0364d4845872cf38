#pragma once

#include <filesystem>

namespace zelvo {

// Rewrites of recordings. Each call writes a new file at `destination` (which must not be the
// source), with its index in front of its media so that it plays while it is still arriving, and
// throws zelvo::Error on failure, leaving no file at `destination`. Blocking file work:
// call it off the GUI thread. Holds no state, so calls on any threads may run at once.
namespace MediaEdit {

// Keeps the span [start, end) seconds of the first video track and every audio track. The result
// starts with a key frame at zero showing the picture on screen at `start` (it may have started
// earlier), with no edit list, so every player shows the same first picture. Only the pictures from
// `start` to the next key frame are encoded again; the rest is copied. Sound is copied from the
// packet boundary nearest to `start`, also at zero, so it moves against the picture by at most half
// a packet (512 samples of AAC).
void trim(const std::filesystem::path& source, const std::filesystem::path& destination, double start, double end);

// Copies every video and audio packet untouched into an ordinary MP4 (one movie header listing every
// sample, so its duration is exact), as a finished recording is. For a fragmented file cut short:
// reading stops at the first packet the file does not hold whole.
void remux(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies the video packets untouched and replaces all audio tracks by one track with their sum,
// each at full level: AAC, 48 kHz stereo. The source needs a video track and two audio tracks or more.
// A recording that mixed its sound as it was made (a track named AssetWriterInput::mixTrackName) keeps
// that track as it is: nothing is decoded or encoded again.
void mixAudio(const std::filesystem::path& source, const std::filesystem::path& destination);

} // namespace MediaEdit

} // namespace zelvo
