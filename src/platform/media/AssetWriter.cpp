#include "platform/media/AssetWriter.h"

#include "platform/media/FFmpegSupport.h"
#include "platform/media/FragmentedFile.h"
#include "platform/media/SoundSum.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zelvo {

namespace {

// Samples an input queues before it reports not ready.
constexpr int kVideoQueueCapacity = 8;
constexpr int kAudioQueueCapacity = 64;
constexpr int kVideoTimescale = 90000;
// Audio within this much of where the track stands is written back to back; farther apart, the
// gap is filled with silence or the overlap is cut, so sound stays in step with the picture.
constexpr double kAudioSlack = 0.030;
// How often the file's data is pushed to the disk while recording.
constexpr auto kSyncInterval = std::chrono::seconds(1);
// How far one sound track may run ahead of another that a mix track waits for.
constexpr int kMixWaitSeconds = 5;

struct ScalerKey {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::bgra;
    YCbCrMatrix matrix = YCbCrMatrix::bt709;
    bool fullRange = false;
    bool operator==(const ScalerKey&) const = default;
};

Error writeError(const std::string& reason, int ffmpegCode = 0) {
    return ff::error(10, "No se pudo escribir el archivo de video: " + reason, ffmpegCode);
}

Error diskFullError() {
    return ff::error(AssetWriter::diskFullCode, "No se pudo escribir el archivo de video: el disco está lleno.");
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// So that a new name survives a power cut too, not only the data written under it.
void syncFolder(const std::filesystem::path& folder) {
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

// Copies the whole of the open file `from` into the new file `to`, durably. 0, or the errno of the step
// that failed (EEXIST: the name is taken); a failed copy is removed.
int copyOpenFile(int from, const std::filesystem::path& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        return errno;
    }
    std::vector<char> block(1 << 20);
    int failure = 0;
    for (off_t at = 0; failure == 0;) {
        const ssize_t n = ::pread(from, block.data(), block.size(), at);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            failure = errno == EINTR ? 0 : errno;
            continue;
        }
        for (ssize_t done = 0; done < n && failure == 0;) {
            const ssize_t written = ::write(out, block.data() + done, static_cast<size_t>(n - done));
            if (written >= 0) {
                done += written;
            } else if (errno != EINTR) {
                failure = errno;
            }
        }
        at += n;
    }
    if (failure == 0 && fsync(out) != 0) {
        failure = errno;
    }
    if (::close(out) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(to.c_str());
        return failure;
    }
    syncFolder(folderOf(to));
    return 0;
}

// "name.mp4", then "name (2).mp4", "name (3).mp4" …
std::filesystem::path numberedName(const std::filesystem::path& file, int number) {
    if (number <= 1) {
        return file.filename();
    }
    return file.stem().string() + " (" + std::to_string(number) + ")" + file.extension().string();
}

bool supportedAudio(const AudioSettings& s) {
    static constexpr std::array<int, 9> rates{8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    return std::find(rates.begin(), rates.end(), s.sampleRate) != rates.end() && (s.channels == 1 || s.channels == 2) &&
           s.bitRate > 0;
}

bool supportedVideo(const VideoSettings& s) {
    return s.width > 0 && s.height > 0 && s.width % 2 == 0 && s.height % 2 == 0 && s.width <= 8192 &&
           s.height <= 8192 && s.averageBitRate > 0 && s.expectedSourceFrameRate > 0 && s.maxKeyFrameInterval > 0;
}

// A reference-counted frame over a pixel buffer's planes, keeping the buffer alive; no copy.
ff::FramePtr wrapPixels(const PixelBufferRef& pixels) {
    ff::FramePtr frame = ff::makeFrame();
    if (!frame) {
        return nullptr;
    }
    auto* keeper = new PixelBufferRef(pixels);
    frame->buf[0] = av_buffer_create(
        pixels->data(0), 1, [](void* opaque, uint8_t*) { delete static_cast<PixelBufferRef*>(opaque); }, keeper,
        AV_BUFFER_FLAG_READONLY);
    if (frame->buf[0] == nullptr) {
        delete keeper;
        return nullptr;
    }
    const bool bgra = pixels->format() == PixelFormat::bgra;
    frame->format = bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
    frame->width = pixels->width();
    frame->height = pixels->height();
    for (int plane = 0; plane < pixels->planeCount(); ++plane) {
        frame->data[plane] = pixels->data(plane);
        frame->linesize[plane] = pixels->stride(plane);
    }
    const PixelBufferAttachments& a = pixels->attachments();
    frame->color_range = bgra || !a.videoRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    frame->colorspace = bgra ? AVCOL_SPC_RGB : a.matrix == YCbCrMatrix::bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    return frame;
}

// A converter to NV12, BT.709, video range, at the track's size. Slice-threaded: at 1080p the
// conversion would otherwise take a third of a core at 60 frames per second.
ff::SwsPtr makeScaler(const ScalerKey& key, int width, int height) {
    ff::SwsPtr scaler(sws_alloc_context());
    if (!scaler) {
        return nullptr;
    }
    const bool bgra = key.format == PixelFormat::bgra;
    SwsContext* s = scaler.get();
    av_opt_set_int(s, "srcw", key.width, 0);
    av_opt_set_int(s, "srch", key.height, 0);
    av_opt_set_int(s, "src_format", bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12, 0);
    av_opt_set_int(s, "dstw", width, 0);
    av_opt_set_int(s, "dsth", height, 0);
    av_opt_set_int(s, "dst_format", AV_PIX_FMT_NV12, 0);
    av_opt_set_int(s, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(s, "threads", 0, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0) {
        return nullptr;
    }
    const int matrix = bgra || key.matrix == YCbCrMatrix::bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    sws_setColorspaceDetails(s, sws_getCoefficients(matrix), key.fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
    return scaler;
}

AVSampleFormat avSampleFormat(SampleFormat format) {
    return format == SampleFormat::float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
}

} // namespace

// The sum a mix track encodes, fed by its sources' threads. `mutex` guards the sum and keeps the blocks
// in order on their way to the mix track's queue; that queue's own mutex is taken inside it.
struct SoundMixing {
    SoundMixing(SoundSum s, size_t index) : sum(std::move(s)), mixIndex(index) {}
    std::mutex mutex;
    SoundSum sum;
    const size_t mixIndex; // the mix among the writer's tracks
};

// Shared between an input and its writer. The queue fields are guarded by `mutex`; the encoder
// fields belong to the track's thread once writing has started.
struct AssetWriterInput::Track {
    MediaType type = MediaType::none;
    int capacity = 0;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<SampleBuffer> queue;
    bool finished = false; // markAsFinished: drain, then end
    bool stop = false;     // cancelled or failed: drop the queue and end
    std::weak_ptr<AssetWriter::Impl> writer;

    std::thread thread;
    // Fed by a live recording: encoded as it comes, on the same cores as the capture.
    bool live = false;
    int streamIndex = -1;
    AVStream* stream = nullptr;
    ff::CodecContextPtr codec;
    ff::PacketPtr packet;

    // video
    VideoSettings video;
    ff::FramePtr picture;
    ff::SwsPtr scaler;
    ScalerKey scalerKey;
    ff::PacketPtr held; // one packet waits for the next to learn its duration
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t lastDuration = 0;

    // audio
    AudioSettings audio;
    ff::SwrPtr resampler;
    SampleFormat resamplerFormat = SampleFormat::float32;
    int resamplerChannels = 0;
    int resamplerRate = 0;
    ff::FifoPtr fifo;
    ff::FramePtr chunk;
    int64_t produced = 0; // samples that entered the fifo
    int64_t encoded = 0;  // samples sent to the encoder
    int priming = 0;
    // On the sources of a mix and on the mix itself; a source's place in the sum (-1 on the mix).
    std::shared_ptr<SoundMixing> mixing;
    int mixSlot = -1;

    double endSeconds = 0; // end of the last muxed sample, file time
};

// The writer's state, shared with its finishing thread. Track threads mux under muxMutex; when a
// failure stops the tracks from there, a track's mutex is taken inside muxMutex, never the reverse.
// errorMutex, finishMutex and joinMutex are taken alone.
struct AssetWriter::Impl {
    std::filesystem::path path;
    std::atomic<Status> status{Status::unknown};
    mutable std::mutex errorMutex;
    MaybeError error;

    // prepareEncoders or startWriting opened the encoders (control thread).
    bool encodersOpen = false;
    std::atomic<bool> sessionStarted{false};
    MediaTime sessionStart = MediaTime::zero();

    std::vector<std::shared_ptr<AssetWriterInput::Track>> tracks;

    // Guards the output and the file: the track threads mux through it.
    std::mutex muxMutex;
    AVFormatContext* output = nullptr;
    int fd = -1;
    bool fileOpen = false;
    // What the last failed write of the file said; set by the muxing thread.
    std::atomic<int> writeErrno{0};
    std::atomic<bool> muxedAny{false};
    // Tracks still to reach the flush mark of a fragment flush; the last one flushes the file.
    std::atomic<int> flushWaiting{0};
    // After a failed writing was finished: what the file kept.
    std::atomic<double> keptSeconds{0};
    // Set before finishing; read by the finishing thread.
    std::vector<std::filesystem::path> rescueFolders;
    // The copy the finished file was kept as (under errorMutex).
    std::optional<std::filesystem::path> rescued;

    std::thread syncThread;
    std::mutex syncMutex;
    std::condition_variable syncWake;
    bool syncStop = false;

    std::mutex finishMutex;
    std::thread finisher;
    std::mutex joinMutex;

    ~Impl() {
        stopTracks();
        joinTracks();
        stopSync();
        closeOutput(false);
    }

    void setError(const Error& e) {
        std::lock_guard lock(errorMutex);
        if (!error) {
            error = e;
        }
    }

    // Any thread, also a track's own: marks the writer failed and stops every track.
    void fail(const Error& e) {
        Status expected = Status::writing;
        if (status.compare_exchange_strong(expected, Status::failed)) {
            setError(e);
            stopTracks();
        }
    }

    void stopTracks() {
        for (auto& track : tracks) {
            std::lock_guard lock(track->mutex);
            track->stop = true;
            track->queue.clear();
            track->wake.notify_all();
        }
    }

    // Finishing and cancelling may both wait for the threads; one joins, the other then finds none.
    void joinTracks() {
        std::lock_guard lock(joinMutex);
        for (auto& track : tracks) {
            if (track->thread.joinable() && track->thread.get_id() != std::this_thread::get_id()) {
                track->thread.join();
            }
        }
    }

    void stopSync() {
        {
            std::lock_guard lock(syncMutex);
            syncStop = true;
        }
        syncWake.notify_all();
        std::lock_guard lock(joinMutex);
        if (syncThread.joinable()) {
            syncThread.join();
        }
    }

    static int writeCallback(void* opaque, uint8_t* data, int size) {
        auto* self = static_cast<Impl*>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->fd, data + done, static_cast<size_t>(size - done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                self->writeErrno.store(errno);
                return AVERROR(errno);
            }
            done += static_cast<int>(n);
        }
        return size;
    }

    static int64_t seekCallback(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return fstat(self->fd, &st) == 0 ? st.st_size : AVERROR(errno);
        }
        const off_t at = lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    // Under muxMutex, the file open. A file that can no longer be filed where it was made (its name
    // leads elsewhere or nowhere, or its folder takes no new files) is copied from its descriptor to the
    // first rescue folder that takes it, and the copy is the file from then on. An error only when the
    // file is out of reach under its name and no copy could be made.
    MaybeError keepIfDisplaced() {
        struct stat open {};
        if (rescueFolders.empty() || fd < 0 || fstat(fd, &open) != 0) {
            return std::nullopt;
        }
        struct stat named {};
        const bool unreachable = open.st_nlink == 0 || ::stat(path.c_str(), &named) != 0 ||
                                 named.st_dev != open.st_dev || named.st_ino != open.st_ino;
        if (!unreachable && ::access(folderOf(path).c_str(), W_OK) == 0) {
            return std::nullopt;
        }
        for (const auto& folder : rescueFolders) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            for (int number = 1; number < 1000; ++number) {
                const std::filesystem::path copy = folder / numberedName(path, number);
                const int rc = copyOpenFile(fd, copy);
                if (rc == 0) {
                    path = copy;
                    std::lock_guard lock(errorMutex);
                    rescued = copy;
                    return std::nullopt;
                }
                if (rc != EEXIST) {
                    break;
                }
            }
        }
        if (unreachable) {
            return writeError("su carpeta ya no está y no se pudo guardar una copia en otra");
        }
        return std::nullopt;
    }

    // Under muxMutex or with no track running. With the trailer, the file is completed; without, it
    // is closed as it stands. Finishing keeps a displaced file (keepIfDisplaced) before it is closed.
    MaybeError closeOutput(bool writeTrailer, bool finishing = false) {
        MaybeError result;
        if (output == nullptr) {
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
            return result;
        }
        if (writeTrailer) {
            const int rc = av_write_trailer(output);
            if (rc < 0) {
                result = writeError("no se pudo completar el archivo", rc);
            }
        }
        if (output->pb != nullptr) {
            avio_flush(output->pb);
            if (!result && output->pb->error < 0) {
                result = writeError("error de escritura", output->pb->error);
            }
            av_freep(&output->pb->buffer);
            avio_context_free(&output->pb);
        }
        avformat_free_context(output);
        output = nullptr;
        if (writeTrailer && !result) {
            double end = 0;
            for (const auto& track : tracks) {
                end = std::max(end, track->endSeconds);
            }
            // The header was written before any sample, and some players (GStreamer's) take the
            // duration from it.
            FragmentedFile::setMovieDuration(fd, end);
            if (fdatasync(fd) != 0) {
                result = writeError(std::strerror(errno));
            }
        }
        if (finishing && fileOpen) {
            if (MaybeError lost = keepIfDisplaced(); lost && !result) {
                result = lost;
            }
        }
        if (fd >= 0) {
            if (::close(fd) != 0 && !result) {
                result = writeError(std::strerror(errno));
            }
            fd = -1;
        }
        return result;
    }

    // Why writing into the file failed: a full disk, or what FFmpeg says.
    Error muxError(int rc) const {
        const int cause = writeErrno.load();
        return cause == ENOSPC || cause == EDQUOT ? diskFullError() : writeError("no se pudo guardar el video", rc);
    }

    // Track threads: writes one encoded packet of the track, in codec time base.
    bool mux(AssetWriterInput::Track& track, AVPacket* pkt) {
        std::lock_guard lock(muxMutex);
        if (output == nullptr) {
            return false;
        }
        track.endSeconds = std::max(track.endSeconds, static_cast<double>(pkt->pts + pkt->duration) *
                                                         av_q2d(track.codec->time_base));
        av_packet_rescale_ts(pkt, track.codec->time_base, track.stream->time_base);
        pkt->stream_index = track.streamIndex;
        const int rc = av_interleaved_write_frame(output, pkt);
        if (rc < 0) {
            fail(muxError(rc));
            return false;
        }
        muxedAny.store(true);
        return true;
    }

    bool openEncoders();
    bool startWriting();
    void runTrack(AssetWriterInput::Track& track);
    bool encodeVideo(AssetWriterInput::Track& track, const SampleBuffer& sample);
    bool drainVideo(AssetWriterInput::Track& track, bool flushing);
    bool encodeAudio(AssetWriterInput::Track& track, const SampleBuffer& sample);
    bool pushAudio(AssetWriterInput::Track& track, const uint8_t* data, int frames);
    bool encodeAudioChunks(AssetWriterInput::Track& track, bool flushing);
    // A source track's thread: its next `frames` frames (none: its end) enter the sum of its mix.
    void mixSound(AssetWriterInput::Track& source, const float* const* planes, int frames);
    bool drainAudio(AssetWriterInput::Track& track);
    void finish(const std::function<void()>& completion);
    int openEncoder(AssetWriterInput::Track& track, const AVCodec* codec);
    bool flushTrack(AssetWriterInput::Track& track);
    void flushFile();
};

// ---- inputs

std::shared_ptr<AssetWriterInput> AssetWriterInput::video(const VideoSettings& settings) {
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput());
    input->video_ = settings;
    input->track_ = std::make_shared<Track>();
    input->track_->type = MediaType::video;
    input->track_->capacity = kVideoQueueCapacity;
    input->track_->video = settings;
    return input;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::audio(const AudioSettings& settings) {
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput());
    input->audio_ = settings;
    input->track_ = std::make_shared<Track>();
    input->track_->type = MediaType::audio;
    input->track_->capacity = kAudioQueueCapacity;
    input->track_->audio = settings;
    return input;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::mix(const AudioSettings& settings,
                                                       std::vector<std::shared_ptr<AssetWriterInput>> sources) {
    std::shared_ptr<AssetWriterInput> input = audio(settings);
    input->mixed_ = std::move(sources);
    return input;
}

AssetWriterInput::~AssetWriterInput() = default;

MediaType AssetWriterInput::mediaType() const { return track_->type; }

int AssetWriterInput::queueCapacity() const { return track_->capacity; }

bool AssetWriterInput::isReadyForMoreMediaData() const {
    auto writer = track_->writer.lock();
    if (!writer || writer->status.load() != AssetWriter::Status::writing) {
        return false;
    }
    std::lock_guard lock(track_->mutex);
    return !track_->finished && !track_->stop && static_cast<int>(track_->queue.size()) < track_->capacity;
}

bool AssetWriterInput::append(const SampleBuffer& sample) {
    if (sample.mediaType() != track_->type || !mixed_.empty()) {
        return false;
    }
    auto writer = track_->writer.lock();
    if (!writer || writer->status.load() != AssetWriter::Status::writing || !writer->sessionStarted.load()) {
        return false;
    }
    std::lock_guard lock(track_->mutex);
    if (track_->finished || track_->stop || static_cast<int>(track_->queue.size()) >= track_->capacity) {
        return false;
    }
    track_->queue.push_back(sample);
    track_->wake.notify_one();
    return true;
}

void AssetWriterInput::markAsFinished() {
    if (!mixed_.empty()) {
        return; // a mix ends with its sources
    }
    std::lock_guard lock(track_->mutex);
    track_->finished = true;
    track_->wake.notify_all();
}

// ---- writer

AssetWriter::AssetWriter(std::filesystem::path outputURL, FileType fileType) : AssetWriter(fileType) {
    setOutputURL(std::move(outputURL));
}

AssetWriter::AssetWriter(FileType fileType) : fileType_(fileType), impl_(std::make_shared<Impl>()) {}

void AssetWriter::setOutputURL(std::filesystem::path outputURL) {
    std::error_code ec;
    if (std::filesystem::exists(outputURL, ec)) {
        throw ff::error(11, "Ya existe un archivo con ese nombre.");
    }
    const auto folder = outputURL.has_parent_path() ? outputURL.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder, ec)) {
        throw ff::error(12, "La carpeta de destino no existe.");
    }
    outputURL_ = std::move(outputURL);
    impl_->path = outputURL_;
}

void AssetWriter::setRescueFolders(std::vector<std::filesystem::path> folders) {
    impl_->rescueFolders = std::move(folders);
}

std::optional<std::filesystem::path> AssetWriter::rescuedURL() const {
    std::lock_guard lock(impl_->errorMutex);
    return impl_->rescued;
}

AssetWriter::~AssetWriter() {
    if (impl_->status.load() == Status::writing && !impl_->finisher.joinable()) {
        // Dropped while writing: stop, and keep the file as it stands (readable up to its last
        // fragment) rather than lose a recording.
        impl_->stopTracks();
        impl_->joinTracks();
        impl_->stopSync();
        std::lock_guard lock(impl_->muxMutex);
        impl_->closeOutput(false);
    }
    std::lock_guard lock(impl_->finishMutex);
    if (impl_->finisher.joinable()) {
        if (impl_->finisher.get_id() == std::this_thread::get_id()) {
            impl_->finisher.detach(); // destroyed from its own completion; the thread holds impl_
        } else {
            impl_->finisher.join();
        }
    }
}

bool AssetWriter::canAdd(const AssetWriterInput& input) const {
    if (impl_->status.load() != Status::unknown || impl_->encodersOpen || fileType_ != FileType::mpeg4) {
        return false;
    }
    for (const auto& added : inputs_) {
        if (added.get() == &input || (input.mediaType() == MediaType::video && added->mediaType() == MediaType::video)) {
            return false;
        }
    }
    if (!input.track_->writer.expired()) {
        return false; // already in another writer
    }
    for (const auto& source : input.mixed_) {
        const bool added = std::find(inputs_.begin(), inputs_.end(), source) != inputs_.end();
        if (!added || source->mediaType() != MediaType::audio || source->track_->mixing ||
            source->audio_->sampleRate != input.audio_->sampleRate ||
            source->audio_->channels != input.audio_->channels ||
            std::count(input.mixed_.begin(), input.mixed_.end(), source) > 1) {
            return false;
        }
    }
    return input.mediaType() == MediaType::video ? supportedVideo(*input.videoSettings())
                                                 : supportedAudio(*input.audioSettings());
}

void AssetWriter::add(const std::shared_ptr<AssetWriterInput>& input) {
    if (!input || !canAdd(*input)) {
        return;
    }
    inputs_.push_back(input);
    input->track_->writer = impl_;
    input->track_->live = input->expectsMediaDataInRealTime();
    impl_->tracks.push_back(input->track_);
    if (!input->mixed_.empty()) {
        const AudioSettings& settings = *input->audio_;
        auto mixing = std::make_shared<SoundMixing>(
            SoundSum(static_cast<int>(input->mixed_.size()), settings.channels,
                     static_cast<int64_t>(kMixWaitSeconds) * settings.sampleRate),
            impl_->tracks.size() - 1);
        for (size_t slot = 0; slot < input->mixed_.size(); ++slot) {
            input->mixed_[slot]->track_->mixing = mixing;
            input->mixed_[slot]->track_->mixSlot = static_cast<int>(slot);
        }
        input->track_->mixing = std::move(mixing);
    }
}

AssetWriter::Status AssetWriter::status() const { return impl_->status.load(); }

double AssetWriter::keptSeconds() const { return impl_->keptSeconds.load(); }

bool AssetWriter::isDiskFull(const Error& error) {
    return error.domain() == ff::kErrorDomain && error.code() == diskFullCode;
}

MaybeError AssetWriter::error() const {
    std::lock_guard lock(impl_->errorMutex);
    return impl_->error;
}

bool AssetWriter::prepareEncoders() {
    if (impl_->status.load() != Status::unknown || impl_->encodersOpen) {
        return false;
    }
    return impl_->openEncoders();
}

bool AssetWriter::startWriting() {
    if (impl_->status.load() != Status::unknown) {
        return false;
    }
    if (outputURL_.empty()) {
        impl_->setError(writeError("falta el archivo"));
        impl_->status.store(Status::failed);
        return false;
    }
    return impl_->startWriting();
}

void AssetWriter::startSession(MediaTime sourceTime) {
    if (impl_->sessionStarted.load() || !sourceTime.isValid()) {
        return;
    }
    impl_->sessionStart = sourceTime;
    impl_->sessionStarted.store(true);
}

void AssetWriter::finishWriting(std::function<void()> completion) {
    std::lock_guard lock(impl_->finishMutex);
    if (impl_->finisher.joinable()) {
        return; // already finishing
    }
    for (auto& input : inputs_) {
        input->markAsFinished();
    }
    auto impl = impl_;
    impl_->finisher = std::thread([impl, completion = std::move(completion)] { impl->finish(completion); });
}

void AssetWriter::flushFragment() {
    if (impl_->status.load() != Status::writing || !impl_->sessionStarted.load()) {
        return;
    }
    impl_->flushWaiting.fetch_add(static_cast<int>(impl_->tracks.size()));
    for (auto& track : impl_->tracks) {
        std::lock_guard lock(track->mutex);
        if (track->finished || track->stop) {
            impl_->flushWaiting.fetch_sub(1);
            continue;
        }
        track->queue.emplace_back(); // the flush mark
        track->wake.notify_one();
    }
}

void AssetWriter::cancelWriting() {
    Status expected = Status::writing;
    if (!impl_->status.compare_exchange_strong(expected, Status::cancelled)) {
        expected = Status::unknown;
        if (!impl_->status.compare_exchange_strong(expected, Status::cancelled)) {
            return;
        }
    }
    impl_->stopTracks();
    impl_->joinTracks();
    impl_->stopSync();
    {
        std::lock_guard lock(impl_->muxMutex);
        impl_->closeOutput(false);
        if (impl_->fileOpen) {
            std::error_code ec;
            std::filesystem::remove(impl_->path, ec);
            impl_->fileOpen = false;
        }
    }
}

// Makes and opens the track's encoder from its settings; an FFmpeg error code when that fails.
int AssetWriter::Impl::openEncoder(AssetWriterInput::Track& track, const AVCodec* codec) {
    const bool isVideo = track.type == MediaType::video;
    track.codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = track.codec.get();
    if (c == nullptr) {
        return AVERROR(ENOMEM);
    }
    const AVOutputFormat* format = output != nullptr ? output->oformat : av_guess_format("mp4", nullptr, nullptr);
    const bool globalHeader = format != nullptr && (format->flags & AVFMT_GLOBALHEADER);
    if (isVideo) {
        const VideoSettings& v = track.video;
        ff::H264Settings h264;
        h264.width = v.width;
        h264.height = v.height;
        h264.frameRate = v.expectedSourceFrameRate;
        h264.bitRate = v.averageBitRate;
        h264.keyFrameInterval = v.maxKeyFrameInterval;
        h264.frameReordering = v.allowFrameReordering;
        h264.timeBase = {1, kVideoTimescale};
        h264.pixelFormat = AV_PIX_FMT_NV12;
        track.lastDuration = std::max<int64_t>(1, kVideoTimescale / v.expectedSourceFrameRate);
        return ff::openH264Encoder(c, h264, globalHeader);
    }
    const AudioSettings& a = track.audio;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = a.sampleRate;
    av_channel_layout_default(&c->ch_layout, a.channels);
    c->bit_rate = a.bitRate;
    c->time_base = {1, a.sampleRate};
    if (globalHeader) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (track.live) {
        // At this bit rate the quick search costs less CPU than the default on most sound (half on noise, a
        // quarter on a soft tone), though more on a loud steady tone; a recording encodes up to three sound
        // tracks beside the picture, on the cores that capture it.
        av_dict_set(&options, "aac_coder", "fast", 0);
    }
    const int rc = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    return rc;
}

// Opens every track's encoder with what its thread needs beside it. On a failure the error is set and
// the status is failed; what was opened goes with the tracks.
bool AssetWriter::Impl::openEncoders() {
    auto failOpen = [this](const Error& e) {
        setError(e);
        status.store(Status::failed);
        return false;
    };
    ff::quietLogs();
    for (auto& track : tracks) {
        const bool isVideo = track->type == MediaType::video;
        const AVCodec* codec = isVideo ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr) {
            return failOpen(writeError(isVideo ? "falta el codificador H.264" : "falta el codificador AAC"));
        }
        const int rc = openEncoder(*track, codec);
        if (rc < 0) {
            return failOpen(writeError("no se pudo preparar el codificador", rc));
        }
        AVCodecContext* c = track->codec.get();
        track->packet = ff::makePacket();
        if (isVideo) {
            track->picture = ff::makeFrame();
            track->picture->format = AV_PIX_FMT_NV12;
            track->picture->width = c->width;
            track->picture->height = c->height;
            track->picture->color_range = AVCOL_RANGE_MPEG;
            track->picture->colorspace = AVCOL_SPC_BT709;
            if (av_frame_get_buffer(track->picture.get(), 0) < 0) {
                return failOpen(writeError("sin memoria"));
            }
        } else {
            track->priming = c->initial_padding;
            track->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, c->ch_layout.nb_channels, c->frame_size * 4));
            track->chunk = ff::makeFrame();
            if (!track->fifo || !track->chunk) {
                return failOpen(writeError("sin memoria"));
            }
        }
    }
    encodersOpen = true;
    return true;
}

bool AssetWriter::Impl::startWriting() {
    auto failStart = [this](const Error& e) {
        setError(e);
        status.store(Status::failed);
        closeOutput(false);
        if (fileOpen) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            fileOpen = false;
        }
        return false;
    };
    ff::quietLogs();
    if (tracks.empty()) {
        return failStart(writeError("no hay pistas"));
    }
    // Before the file exists: a failure sets the error and the status and leaves nothing on the disk.
    if (!encodersOpen && !openEncoders()) {
        return false;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return failStart(writeError(std::strerror(errno)));
    }
    fileOpen = true;
    syncFolder(folderOf(path));
    int rc = avformat_alloc_output_context2(&output, nullptr, "mp4", path.c_str());
    if (rc < 0 || output == nullptr) {
        return failStart(writeError("formato MP4 no disponible", rc));
    }
    constexpr int kIOBufferSize = 256 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
    output->pb = avio_alloc_context(buffer, kIOBufferSize, 1, this, nullptr, &Impl::writeCallback, &Impl::seekCallback);
    if (output->pb == nullptr) {
        av_free(buffer);
        return failStart(writeError("sin memoria"));
    }
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    output->flush_packets = 1;
    // Tracks are interleaved by time so each fragment holds the same span of every track (players
    // seek by fragment); a silent track holds the others back by at most this much.
    output->max_interleave_delta = 1'000'000;

    for (auto& track : tracks) {
        AVCodecContext* c = track->codec.get();
        track->stream = avformat_new_stream(output, nullptr);
        if (track->stream == nullptr) {
            return failStart(writeError("sin memoria"));
        }
        track->streamIndex = track->stream->index;
        track->stream->time_base = c->time_base;
        if (track->mixing && track->mixSlot < 0) {
            av_dict_set(&track->stream->metadata, "handler_name", AssetWriterInput::mixTrackName, 0);
        }
        avcodec_parameters_from_context(track->stream->codecpar, c);
    }

    AVDictionary* muxOptions = nullptr;
    // Fragments of at most a second, each starting a new one at a key frame: a file cut short by a
    // crash keeps everything up to its last complete fragment.
    av_dict_set(&muxOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set(&muxOptions, "frag_duration", "1000000", 0);
    rc = avformat_write_header(output, &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) {
        return failStart(writeError("no se pudo empezar el archivo", rc));
    }

    status.store(Status::writing);
    syncThread = std::thread([this] {
        std::unique_lock lock(syncMutex);
        while (!syncWake.wait_for(lock, kSyncInterval, [this] { return syncStop; })) {
            fdatasync(fd);
        }
    });
    for (auto& track : tracks) {
        track->thread = std::thread([this, t = track.get()] { runTrack(*t); });
    }
    return true;
}

void AssetWriter::Impl::runTrack(AssetWriterInput::Track& track) {
    for (;;) {
        SampleBuffer sample;
        {
            std::unique_lock lock(track.mutex);
            track.wake.wait(lock, [&] { return track.stop || track.finished || !track.queue.empty(); });
            if (track.stop) {
                return;
            }
            if (track.queue.empty()) {
                break; // finished and drained
            }
            sample = std::move(track.queue.front());
            track.queue.pop_front();
        }
        bool ok = true;
        if (!sample.isValid()) {
            ok = flushTrack(track);
        } else {
            ok = track.type == MediaType::video ? encodeVideo(track, sample) : encodeAudio(track, sample);
        }
        if (!ok) {
            return;
        }
    }
    if (track.type == MediaType::video) {
        if (avcodec_send_frame(track.codec.get(), nullptr) >= 0) {
            drainVideo(track, true);
        }
    } else if (encodeAudioChunks(track, true) && avcodec_send_frame(track.codec.get(), nullptr) >= 0) {
        drainAudio(track);
    }
    if (track.mixing && track.mixSlot >= 0) {
        mixSound(track, nullptr, 0);
    }
}

bool AssetWriter::Impl::encodeVideo(AssetWriterInput::Track& track, const SampleBuffer& sample) {
    const PixelBufferRef& pixels = sample.pixelBuffer();
    const MediaTime fileTime = sample.presentationTime() - sessionStart;
    if (!pixels || !fileTime.isValid() || fileTime < MediaTime::zero()) {
        return true;
    }
    const int64_t pts = fileTime.convertScale(kVideoTimescale).value();
    if (track.lastPts != AV_NOPTS_VALUE && pts <= track.lastPts) {
        return true;
    }
    const MediaTime duration = sample.duration();
    if (duration.isValid() && duration > MediaTime::zero()) {
        track.lastDuration = std::max<int64_t>(1, duration.convertScale(kVideoTimescale).value());
    }
    AVCodecContext* c = track.codec.get();
    const PixelBufferAttachments& attachments = pixels->attachments();
    ff::FramePtr wrapped = wrapPixels(pixels);
    if (!wrapped) {
        fail(writeError("sin memoria"));
        return false;
    }
    AVFrame* frame = wrapped.get();
    const bool bgra = pixels->format() == PixelFormat::bgra;
    const bool direct = !bgra && pixels->width() == c->width && pixels->height() == c->height &&
                        attachments.matrix == YCbCrMatrix::bt709 && attachments.videoRange;
    // NV12 in the track's size and colours goes to the encoder as it is; anything else is converted.
    if (!direct) {
        const ScalerKey key{pixels->width(), pixels->height(), pixels->format(), attachments.matrix,
                            bgra || !attachments.videoRange};
        if (!track.scaler || !(track.scalerKey == key)) {
            track.scaler = makeScaler(key, c->width, c->height);
            track.scalerKey = key;
        }
        if (!track.scaler || av_frame_make_writable(track.picture.get()) < 0) {
            fail(writeError("formato de imagen no admitido"));
            return false;
        }
        const int rc = sws_scale_frame(track.scaler.get(), track.picture.get(), frame);
        if (rc < 0) {
            fail(writeError("no se pudo convertir la imagen", rc));
            return false;
        }
        frame = track.picture.get();
    }
    frame->pts = pts;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    track.lastPts = pts;
    const int rc = avcodec_send_frame(c, frame);
    if (rc < 0) {
        fail(writeError("no se pudo codificar el video", rc));
        return false;
    }
    return drainVideo(track, false);
}

bool AssetWriter::Impl::drainVideo(AssetWriterInput::Track& track, bool flushing) {
    for (;;) {
        const int rc = avcodec_receive_packet(track.codec.get(), track.packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            break;
        }
        if (rc < 0) {
            fail(writeError("no se pudo codificar el video", rc));
            return false;
        }
        // Without reordering packets come in presentation order: each one's duration is the
        // distance to the next.
        if (track.held) {
            track.held->duration = std::max<int64_t>(1, track.packet->pts - track.held->pts);
            if (!mux(track, track.held.get())) {
                return false;
            }
            av_packet_unref(track.held.get());
        } else {
            track.held = ff::makePacket();
        }
        av_packet_move_ref(track.held.get(), track.packet.get());
    }
    if (flushing && track.held && track.held->data != nullptr) {
        track.held->duration = track.lastDuration;
        const bool ok = mux(track, track.held.get());
        track.held.reset();
        return ok;
    }
    return true;
}

bool AssetWriter::Impl::encodeAudio(AssetWriterInput::Track& track, const SampleBuffer& sample) {
    const AudioBufferRef& audio = sample.audioBuffer();
    const MediaTime fileTime = sample.presentationTime() - sessionStart;
    if (!audio || audio->frameCount() <= 0 || audio->channels() <= 0 || audio->sampleRate() <= 0 ||
        !fileTime.isValid()) {
        return true;
    }
    AVCodecContext* c = track.codec.get();
    if (!track.resampler || track.resamplerFormat != audio->format() || track.resamplerChannels != audio->channels() ||
        track.resamplerRate != audio->sampleRate()) {
        if (track.resampler && !pushAudio(track, nullptr, 0)) {
            return false; // the old resampler's tail goes first
        }
        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, audio->channels());
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &c->ch_layout, AV_SAMPLE_FMT_FLTP, c->sample_rate, &inLayout,
                                     avSampleFormat(audio->format()), audio->sampleRate(), 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        track.resampler.reset(raw);
        if (rc >= 0 && audio->channels() == 1) {
            // A microphone's single channel goes to both sides at full level, not 3 dB down.
            const std::array<double, 8> matrix{1, 1, 1, 1, 1, 1, 1, 1};
            rc = swr_set_matrix(raw, matrix.data(), 1);
        }
        if (rc < 0 || (rc = swr_init(raw)) < 0) {
            track.resampler.reset();
            fail(writeError("formato de sonido no admitido", rc));
            return false;
        }
        track.resamplerFormat = audio->format();
        track.resamplerChannels = audio->channels();
        track.resamplerRate = audio->sampleRate();
    }
    // Where the next sample would land in the file, counting the encoder's priming delay.
    const double rate = c->sample_rate;
    const double expected =
        static_cast<double>(track.produced + swr_get_delay(track.resampler.get(), c->sample_rate) + track.priming) / rate;
    const double offset = fileTime.seconds() - expected;
    const double slack = track.produced == 0 ? 0.5 / rate : kAudioSlack;
    const uint8_t* data = audio->data();
    int64_t frames = audio->frameCount();
    if (offset > slack) {
        // A gap: fill it with silence so what follows keeps its time.
        int64_t silence = std::llround(offset * audio->sampleRate());
        const std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(silence, audio->sampleRate())) *
                                         static_cast<size_t>(audio->bytesPerFrame()));
        while (silence > 0) {
            const int n = static_cast<int>(std::min<int64_t>(silence, audio->sampleRate()));
            if (!pushAudio(track, zeros.data(), n)) {
                return false;
            }
            silence -= n;
        }
    } else if (offset < -slack) {
        // Sound already covered (or before the file's start): cut it.
        const int64_t skip = std::llround(-offset * audio->sampleRate());
        if (skip >= frames) {
            return true;
        }
        data += skip * audio->bytesPerFrame();
        frames -= skip;
    }
    return pushAudio(track, data, static_cast<int>(frames)) && encodeAudioChunks(track, false);
}

// Resamples frames into the fifo; with no data, drains what the resampler still holds.
bool AssetWriter::Impl::pushAudio(AssetWriterInput::Track& track, const uint8_t* data, int frames) {
    SwrContext* swr = track.resampler.get();
    const int capacity = swr_get_out_samples(swr, frames);
    if (capacity <= 0) {
        return true;
    }
    const int channels = track.codec->ch_layout.nb_channels;
    std::vector<float> planes(static_cast<size_t>(capacity) * channels);
    std::array<uint8_t*, 8> out{};
    for (int ch = 0; ch < channels; ++ch) {
        out[ch] = reinterpret_cast<uint8_t*>(planes.data() + static_cast<size_t>(ch) * capacity);
    }
    const uint8_t* in[1] = {data};
    const int converted = swr_convert(swr, out.data(), capacity, data != nullptr ? in : nullptr, frames);
    if (converted < 0) {
        fail(writeError("no se pudo convertir el sonido", converted));
        return false;
    }
    if (converted > 0 &&
        av_audio_fifo_write(track.fifo.get(), reinterpret_cast<void**>(out.data()), converted) < converted) {
        fail(writeError("sin memoria"));
        return false;
    }
    track.produced += converted;
    return true;
}

bool AssetWriter::Impl::encodeAudioChunks(AssetWriterInput::Track& track, bool flushing) {
    AVCodecContext* c = track.codec.get();
    if (flushing && track.resampler && !pushAudio(track, nullptr, 0)) {
        return false;
    }
    while (av_audio_fifo_size(track.fifo.get()) >= c->frame_size ||
           (flushing && av_audio_fifo_size(track.fifo.get()) > 0)) {
        const int n = std::min(av_audio_fifo_size(track.fifo.get()), c->frame_size);
        AVFrame* frame = track.chunk.get();
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            fail(writeError("sin memoria"));
            return false;
        }
        av_audio_fifo_read(track.fifo.get(), reinterpret_cast<void**>(frame->data), n);
        if (track.mixing && track.mixSlot >= 0) {
            mixSound(track, reinterpret_cast<const float* const*>(frame->data), n);
        }
        frame->pts = track.encoded;
        track.encoded += n;
        const int rc = avcodec_send_frame(c, frame);
        if (rc < 0) {
            fail(writeError("no se pudo codificar el sonido", rc));
            return false;
        }
        if (!drainAudio(track)) {
            return false;
        }
    }
    return true;
}

void AssetWriter::Impl::mixSound(AssetWriterInput::Track& source, const float* const* planes, int frames) {
    SoundMixing& mixing = *source.mixing;
    std::lock_guard lock(mixing.mutex);
    // The source's fifo frame k is heard at file frame k + priming (its encoder's delay); the sum is
    // kept in file frames, so sources with different delays still line up.
    const std::optional<SoundSum::Block> block =
        planes != nullptr ? mixing.sum.add(source.mixSlot, source.encoded + source.priming, planes, frames)
                          : mixing.sum.end(source.mixSlot);
    AssetWriterInput::Track& mix = *tracks[mixing.mixIndex];
    std::lock_guard queueLock(mix.mutex);
    if (block && !mix.stop) {
        const int rate = mix.audio.sampleRate;
        const auto count = static_cast<int64_t>(block->samples.size()) / mix.audio.channels;
        auto audio = std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(block->samples, mix.audio.channels, rate));
        mix.queue.emplace_back(AudioBufferRef(std::move(audio)),
                               SampleTiming{MediaTime(count, rate), sessionStart + MediaTime(block->first, rate),
                                            MediaTime::invalid()});
    }
    if (mixing.sum.ended()) {
        mix.finished = true;
    }
    mix.wake.notify_one();
}

bool AssetWriter::Impl::drainAudio(AssetWriterInput::Track& track) {
    for (;;) {
        const int rc = avcodec_receive_packet(track.codec.get(), track.packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
            return true;
        }
        if (rc < 0) {
            fail(writeError("no se pudo codificar el sonido", rc));
            return false;
        }
        // The encoder stamps packets back by its priming delay; the track starts at zero instead, and
        // the sound was placed that much earlier (encodeAudio) so it plays at its own time.
        track.packet->pts += track.priming;
        track.packet->dts += track.priming;
        const bool ok = mux(track, track.packet.get());
        av_packet_unref(track.packet.get());
        if (!ok) {
            return false;
        }
    }
}

// Track thread, at a flush mark: what this track's encoder still holds goes out. The video encoder is
// drained and opened afresh (the next picture starts a new key frame); the sound encoder keeps its last
// block of about 20 ms, since a fresh one would put its start-up delay into the middle of the track.
bool AssetWriter::Impl::flushTrack(AssetWriterInput::Track& track) {
    if (track.type == MediaType::video && track.lastPts != AV_NOPTS_VALUE) {
        if (avcodec_send_frame(track.codec.get(), nullptr) < 0 || !drainVideo(track, true)) {
            fail(writeError("no se pudo codificar el video"));
            return false;
        }
        const int rc = openEncoder(track, track.codec->codec);
        if (rc < 0) {
            fail(writeError("no se pudo preparar el codificador", rc));
            return false;
        }
    }
    if (flushWaiting.fetch_sub(1) == 1) {
        flushFile();
    }
    return true;
}

// Everything the tracks handed over so far leaves the interleaving queue and closes a fragment.
void AssetWriter::Impl::flushFile() {
    std::lock_guard lock(muxMutex);
    if (output == nullptr || status.load() != Status::writing) {
        return;
    }
    int rc = av_interleaved_write_frame(output, nullptr);
    if (rc >= 0) {
        rc = av_write_frame(output, nullptr);
    }
    if (rc < 0) {
        fail(muxError(rc));
        return;
    }
    avio_flush(output->pb);
    fdatasync(fd);
}

void AssetWriter::Impl::finish(const std::function<void()>& completion) {
    joinTracks();
    stopSync();
    {
        std::lock_guard lock(muxMutex);
        bool failed = status.load() == Status::failed;
        if (status.load() == Status::writing) {
            if (MaybeError e = closeOutput(true, true)) {
                setError(*e);
                status.store(Status::failed);
                failed = true;
            } else {
                status.store(Status::completed);
            }
        } else if (failed) {
            closeOutput(false, true);
        }
        // What reached the file before a failure stays playable up to its last whole fragment.
        if (failed && muxedAny.load() && fileOpen) {
            if (const auto kept = FragmentedFile::cutToLastFragment(path)) {
                keptSeconds.store(kept->seconds);
            }
        }
    }
    if (completion) {
        completion();
    }
}

} // namespace zelvo
