#pragma once

#include "platform/core/Error.h"
#include "platform/core/MediaTime.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/SampleBuffer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace zelvo {

// One track of the file a recording writes. Any thread; never blocks on encoding.
class RecordingTrack {
public:
    virtual ~RecordingTrack() = default;
    virtual bool isReadyForMoreMediaData() const = 0;
    virtual bool append(const SampleBuffer& sample) = 0;
    virtual void markAsFinished() = 0;
};

// The file writer as the recorder uses it: the MP4 asset writer in the program, a recording fake in
// tests. Control members from one thread at a time; status() and error() from any thread.
class RecordingWriter {
public:
    using Status = AssetWriter::Status;
    // Makes the writer for a file, or with an empty path one whose file comes later (setOutputURL);
    // throws zelvo::Error when it cannot be made.
    using Factory = std::function<std::unique_ptr<RecordingWriter>(const std::filesystem::path&)>;

    virtual ~RecordingWriter() = default;

    // The asset writer for an MP4 file at `url` (none yet when empty).
    static std::unique_ptr<RecordingWriter> mpeg4(const std::filesystem::path& url);

    // The file; once finished, the copy it was kept as should its folder have gone or turned read-only.
    virtual std::filesystem::path outputURL() const = 0;
    // Before startWriting, for a writer made without its file; throws zelvo::Error as the factory does.
    virtual void setOutputURL(const std::filesystem::path& url) = 0;
    // Before finishWriting: where a file whose folder has gone or turned read-only is kept, first folder
    // that takes it.
    virtual void setRescueFolders([[maybe_unused]] std::vector<std::filesystem::path> folders) {}
    // Before startWriting; nullptr when the writer cannot take the track.
    virtual std::shared_ptr<RecordingTrack> addVideo(const VideoSettings& settings) = 0;
    virtual std::shared_ptr<RecordingTrack> addAudio(const AudioSettings& settings) = 0;
    // Before startWriting, after the audio tracks: one more track that the writer fills itself with the
    // sum of those tracks, so that saving has nothing left to mix. False when the writer cannot.
    virtual bool addSoundMix([[maybe_unused]] const AudioSettings& settings) { return false; }
    // After the tracks, before startWriting: opens their encoders, so that startWriting only makes the
    // file. False when that fails (the writer is then failed).
    virtual bool prepare() { return true; }
    virtual bool startWriting() = 0;
    virtual void startSession(MediaTime sourceTime) = 0;
    // Writes what the tracks were given so far to the disk as complete fragments, without waiting.
    virtual void flushFragment() = 0;
    virtual Status status() const = 0;
    virtual MaybeError error() const = 0;
    // completion runs on another thread once the file is complete or has failed. After a failure
    // it cuts the file back to what is whole (keptSeconds).
    virtual void finishWriting(std::function<void()> completion) = 0;
    virtual void cancelWriting() = 0;
    // Once a failed writing is finished: the seconds the file kept; 0 when none.
    virtual double keptSeconds() const = 0;
};

} // namespace zelvo
