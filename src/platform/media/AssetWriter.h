#pragma once

#include "platform/core/Error.h"
#include "platform/core/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

enum class FileType { mpeg4 };

// H.264, High profile (automatic level), BT.709 primaries, transfer and matrix, video range.
struct VideoSettings {
    int width = 0;
    int height = 0;
    int64_t averageBitRate = 0;       // bits per second
    int expectedSourceFrameRate = 30; // frames per second
    int maxKeyFrameInterval = 60;     // at most this many frames from one key frame to the next
    bool allowFrameReordering = false; // B-frames

    bool operator==(const VideoSettings&) const = default;
};

// MPEG-4 AAC (low complexity).
struct AudioSettings {
    int sampleRate = 48000;
    int channels = 2;
    int64_t bitRate = 160000;

    bool operator==(const AudioSettings&) const = default;
};

class AssetWriter;

// One track of an AssetWriter. append() and isReadyForMoreMediaData() may be called from any thread
// and never block on encoding: samples wait in a bounded queue that the writer's own thread for this
// track encodes and muxes. Video takes BGRA or NV12 pixel buffers of any size (scaled to the track's
// size when they differ); audio takes interleaved float32 or int16 at any rate and channel count.
class AssetWriterInput {
public:
    static std::shared_ptr<AssetWriterInput> video(const VideoSettings& settings);
    static std::shared_ptr<AssetWriterInput> audio(const AudioSettings& settings);
    // An audio track the writer fills itself with the sum of `sources`, each at full level, as they are
    // encoded: the sound tracks of a recording mixed into one while it is made. The sources are audio
    // inputs added to the same writer before it, at its rate and channel count. It takes no samples of
    // its own and ends with its sources. Its track is named mixTrackName in the file.
    static std::shared_ptr<AssetWriterInput> mix(const AudioSettings& settings,
                                                 std::vector<std::shared_ptr<AssetWriterInput>> sources);
    static constexpr const char* mixTrackName = "Mezcla";
    ~AssetWriterInput();
    AssetWriterInput(const AssetWriterInput&) = delete;
    AssetWriterInput& operator=(const AssetWriterInput&) = delete;

    MediaType mediaType() const;
    const std::optional<VideoSettings>& videoSettings() const { return video_; }
    const std::optional<AudioSettings>& audioSettings() const { return audio_; }

    bool expectsMediaDataInRealTime() const { return realTime_; }
    void setExpectsMediaDataInRealTime(bool realTime) { realTime_ = realTime; }

    // True while the writer is writing, this input is not finished and its queue has room.
    bool isReadyForMoreMediaData() const;
    // Queues the sample for encoding. False (nothing queued) when the input is not ready, the sample
    // is of the other media type, the session has not started, or the writer is not writing. A refused
    // sample does not fail the writer; an encoding or file error later does.
    bool append(const SampleBuffer& sample);
    // No more samples follow; what is queued is still written.
    void markAsFinished();

    // Samples the queue holds at most.
    int queueCapacity() const;

private:
    friend class AssetWriter;
    struct Track;
    AssetWriterInput() = default;

    std::optional<VideoSettings> video_;
    std::optional<AudioSettings> audio_;
    std::vector<std::shared_ptr<AssetWriterInput>> mixed_; // the sources of a mix
    std::atomic<bool> realTime_ = false;
    std::shared_ptr<Track> track_;
};

// Writes one MP4 file from its inputs' samples: H.264 video (libx264) and AAC audio, the tracks in
// the order the inputs were added. While it writes, the file is a fragmented MP4 that stays readable
// up to about its last second should the program die; finishing completes it into an ordinary
// playable, seekable file with its exact duration.
// The control members (add, startWriting, startSession, finishWriting, cancelWriting) are called
// from one thread at a time; status() and error() from any thread. Each input encodes on its own
// thread; finishing runs on a thread of its own, which also calls the completion.
class AssetWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // Throws Error when a file already exists at the path or its folder does not exist.
    AssetWriter(std::filesystem::path outputURL, FileType fileType);
    // A writer whose file is given later, by setOutputURL before startWriting.
    explicit AssetWriter(FileType fileType);
    // Waits for a finishing in progress. A writing neither finished nor cancelled stops where it
    // is and leaves its file as written so far.
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    const std::filesystem::path& outputURL() const { return outputURL_; }
    // Before startWriting; throws as the constructor does.
    void setOutputURL(std::filesystem::path outputURL);
    // Before finishWriting: where the file is copied, first folder that takes it, should finishing find
    // it gone from its name (its folder removed or moved) or its folder taking no new files (read-only).
    // The open file still holds all that was written, so the copy loses nothing.
    void setRescueFolders(std::vector<std::filesystem::path> folders);
    // Once finished: the copy the file was kept as; none when it stayed where it was.
    std::optional<std::filesystem::path> rescuedURL() const;
    FileType outputFileType() const { return fileType_; }

    // Before startWriting only; one video input at most, an input once.
    bool canAdd(const AssetWriterInput& input) const;
    // Adds when canAdd holds, else does nothing.
    void add(const std::shared_ptr<AssetWriterInput>& input);

    // Opens the encoders of the inputs added so far, before the file exists; startWriting then only makes
    // the file. Inputs may not be added afterwards. False, with status failed and error(), when that fails.
    bool prepareEncoders();
    // Creates the file and the encoders not yet open. False, with status failed and error(), when that fails.
    bool startWriting();
    // The source time that becomes file time zero; samples before it are not written. Once.
    void startSession(MediaTime sourceTime);

    Status status() const;
    MaybeError error() const;
    // The code of error() when the file could not grow because its disk is full.
    static constexpr int diskFullCode = 13;
    static bool isDiskFull(const Error& error);

    // Marks every input finished, lets the queues drain, completes the file, then calls completion
    // on the finishing thread. status() is then completed, or failed with error(). Called after the
    // writing failed, it cuts the file back to its last complete fragment (see keptSeconds) and calls
    // the completion; otherwise, called while not writing, it only calls the completion.
    void finishWriting(std::function<void()> completion);
    // Without waiting: what the inputs were given so far is encoded and written as complete fragments
    // to the disk, so that a crash keeps it; samples appended later follow it. The next video frame
    // starts with a key frame. Any thread.
    void flushFragment();
    // Stops writing at once, drops what is queued and deletes the file; blocks until done. Does nothing
    // once completed or failed.
    void cancelWriting();

    // Once a failed writing has been finished: the seconds the file kept, up to its last complete
    // fragment, with its movie duration set to them. 0 when no fragment was complete (the file is then
    // left as it was for the caller to remove).
    double keptSeconds() const;

private:
    friend class AssetWriterInput;
    struct Impl;
    std::filesystem::path outputURL_;
    const FileType fileType_;
    std::vector<std::shared_ptr<AssetWriterInput>> inputs_;
    std::shared_ptr<Impl> impl_;
};

} // namespace zelvo
