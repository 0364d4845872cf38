#include "MediaFixture.h"
#include "TestSupport.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/FragmentedFile.h"

#include <gtest/gtest.h>

#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelvo;
using namespace zelvo::test;

namespace {

double number(const nlohmann::json& value) {
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

} // namespace

TEST(AssetWriter, WritesH264ThenAacTracksWithTheAskedSettings) {
    TempDir dir;
    const auto file = dir.path() / "clase.mp4";
    TestMovie movie;
    movie.seconds = 8.0;
    movie.audioTracks = 2;
    movie.alternateFormats = true;
    writeTestMovie(file, movie);

    const auto info = probe(file);
    const auto& streams = info["streams"];
    ASSERT_EQ(streams.size(), 3u);
    const auto& v = streams[0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["width"], 640);
    EXPECT_EQ(v["height"], 360);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["has_b_frames"], 0);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(streams[i]["codec_name"], "aac");
        EXPECT_EQ(streams[i]["sample_rate"], "48000");
        EXPECT_EQ(streams[i]["channels"], 2);
        EXPECT_NEAR(number(streams[i]["bit_rate"]), 160000, 16000);
        EXPECT_NEAR(number(streams[i]["duration"]), 8.0, 0.1);
    }
    EXPECT_NEAR(number(v["duration"]), 8.0, 0.05);
    EXPECT_NEAR(number(info["format"]["duration"]), 8.0, 0.1);

    const auto packets = probePackets(file, "v:0");
    ASSERT_EQ(packets.size(), 240u);
    double bytes = 0;
    int sinceKey = 0;
    int keys = 0;
    double lastPts = -1;
    for (const auto& p : packets) {
        bytes += number(p["size"]);
        const bool key = p["flags"].get<std::string>().find('K') != std::string::npos;
        keys += key ? 1 : 0;
        sinceKey = key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 2 * movie.fps) << "key frames further apart than two seconds";
        // No reordering: decode order is presentation order.
        EXPECT_EQ(p["pts_time"], p["dts_time"]);
        EXPECT_GT(number(p["pts_time"]), lastPts);
        lastPts = number(p["pts_time"]);
    }
    EXPECT_GE(keys, 4);
    EXPECT_NEAR(bytes * 8 / 8.0, movie.bitRate, movie.bitRate * 0.10);
}

// Encoders opened before the file has a name (a writer made ahead of a recording) write the very same
// packets as a writer made with its file.
TEST(AssetWriter, EncodersOpenedBeforeTheFileWriteTheSameMovie) {
    TempDir dir;
    TestMovie movie;
    movie.seconds = 3.0;
    movie.audioTracks = 2;
    movie.alternateFormats = true;
    writeTestMovie(dir.path() / "con-archivo.mp4", movie);
    movie.encodersFirst = true;
    writeTestMovie(dir.path() / "archivo-despues.mp4", movie);
    for (const std::string stream : {"v:0", "a:0", "a:1"}) {
        const auto made = probePackets(dir.path() / "con-archivo.mp4", stream, true);
        const auto later = probePackets(dir.path() / "archivo-despues.mp4", stream, true);
        ASSERT_EQ(made.size(), later.size()) << stream;
        ASSERT_FALSE(made.empty()) << stream;
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i]["data_hash"], later[i]["data_hash"]) << stream << " packet " << i;
            EXPECT_EQ(made[i]["pts_time"], later[i]["pts_time"]) << stream << " packet " << i;
        }
    }

    // Without a file it cannot start; once prepared it takes no more inputs.
    AssetWriter nameless(FileType::mpeg4);
    auto video = AssetWriterInput::video({640, 360, 2'000'000, 30, 60, false});
    nameless.add(video);
    ASSERT_TRUE(nameless.prepareEncoders());
    EXPECT_FALSE(nameless.canAdd(*AssetWriterInput::audio({})));
    EXPECT_FALSE(nameless.prepareEncoders());
    EXPECT_THROW(nameless.setOutputURL(dir.path() / "no" / "existe.mp4"), Error);
    EXPECT_FALSE(nameless.startWriting());
    EXPECT_EQ(nameless.status(), AssetWriter::Status::failed);
}

TEST(AssetWriter, SoundKeepsItsTimeAcrossResamplingAndGaps) {
    // Track 1 starts its tone at 1.5 s after a stretch with no sound buffers at all (0.5 to 1 s);
    // track 2 (44.1 kHz mono int16) gets its first buffer at 0.3 s and its tone at 2.25 s. The decoded
    // file must have the onsets there, whatever the gaps, the resampler and the encoder's priming do.
    TempDir dir;
    const auto file = dir.path() / "sonido.mp4";
    TestMovie movie;
    movie.width = 320;
    movie.height = 180;
    movie.seconds = 3.0;
    movie.audioTracks = 2;
    movie.toneStart[0] = 1.5;
    movie.toneStart[1] = 2.25;
    movie.holeStart[0] = 0.5;
    movie.holeEnd[0] = 1.0;
    movie.holeEnd[1] = 0.3;
    writeTestMovie(file, movie);
    EXPECT_NEAR(number(probe(file)["streams"][2]["duration"]), 3.0, 0.05);

    for (int track = 0; track < 2; ++track) {
        const auto samples = decodeAudio(file, "a:" + std::to_string(track));
        ASSERT_GT(samples.size(), 48000u * 2);
        size_t onset = 0;
        while (onset < samples.size() && std::abs(samples[onset]) < 0.05f) {
            ++onset;
        }
        EXPECT_NEAR(static_cast<double>(onset) / 48000.0, movie.toneStart[track], 0.005) << "track " << track;
    }
}

TEST(AssetWriter, InputsAndStatusFollowTheWritingLifecycle) {
    TempDir dir;
    const auto file = dir.path() / "estado.mp4";
    std::ofstream(dir.path() / "ocupado.mp4") << "x";
    EXPECT_THROW(AssetWriter(dir.path() / "ocupado.mp4", FileType::mpeg4), Error);
    EXPECT_THROW(AssetWriter(dir.path() / "no" / "existe.mp4", FileType::mpeg4), Error);

    AssetWriter writer(file, FileType::mpeg4);
    EXPECT_EQ(writer.status(), AssetWriter::Status::unknown);
    VideoSettings odd{641, 360, 2'000'000, 30, 60, false};
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::video(odd)));
    auto video = AssetWriterInput::video({3840, 2160, 20'000'000, 30, 60, false});
    auto audio = AssetWriterInput::audio({});
    ASSERT_TRUE(writer.canAdd(*video));
    writer.add(video);
    EXPECT_FALSE(writer.canAdd(*video));
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::video({640, 360, 2'000'000, 30, 60, false})));
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::audio({48000, 6, 160000})));
    writer.add(audio);
    EXPECT_FALSE(video->isReadyForMoreMediaData());

    ASSERT_TRUE(writer.startWriting());
    EXPECT_EQ(writer.status(), AssetWriter::Status::writing);
    EXPECT_FALSE(writer.canAdd(*AssetWriterInput::audio({})));
    auto frame = PixelBuffer::allocate(3840, 2160, PixelFormat::bgra);
    const SampleBuffer sample(frame, {MediaTime(1, 30), MediaTime::zero(), MediaTime::invalid()});
    EXPECT_FALSE(video->append(sample)) << "no session yet";
    writer.startSession(MediaTime::zero());
    EXPECT_FALSE(audio->append(sample)) << "a picture is no sound";

    // Appends never wait for the encoder: the queue fills, readiness drops, later it has room again.
    // The encoder may take a frame between a refusal and the look at readiness, so one look is enough.
    int refused = 0;
    bool sawNotReady = false;
    for (int i = 0; i < video->queueCapacity() + 6; ++i) {
        if (!video->append(sample.withTiming({MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()}))) {
            ++refused;
            sawNotReady = sawNotReady || !video->isReadyForMoreMediaData();
        }
    }
    EXPECT_GE(refused, 3);
    EXPECT_TRUE(sawNotReady);
    EXPECT_TRUE(waitUntil([&] { return video->isReadyForMoreMediaData(); }, std::chrono::seconds(60)));

    writer.cancelWriting();
    EXPECT_EQ(writer.status(), AssetWriter::Status::cancelled);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(video->append(sample));
    EXPECT_FALSE(video->isReadyForMoreMediaData());
}

namespace {

// Runs in a forked child: records in real time, 30 frames and 30 sound buffers a second, until killed.
[[noreturn]] void recordUntilKilled(const std::filesystem::path& file, std::atomic<int64_t>* frames) {
    try {
        AssetWriter writer(file, FileType::mpeg4);
        auto video = AssetWriterInput::video({640, 360, 2'000'000, 30, 60, false});
        auto audio = AssetWriterInput::audio({});
        writer.add(video);
        writer.add(audio);
        if (!writer.startWriting()) {
            _exit(2);
        }
        writer.startSession(MediaTime::zero());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0;; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000LL / 30));
            video->append(SampleBuffer(makeTestFrame(640, 360, PixelFormat::nv12, i),
                                       {MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()}));
            auto sound = std::make_shared<const AudioBuffer>(SampleFormat::float32, 2, 48000, 1600);
            audio->append(SampleBuffer(sound, {MediaTime(1600, 48000), MediaTime(i * 1600, 48000), MediaTime::invalid()}));
            frames->store(i + 1);
        }
    } catch (...) {
        _exit(3);
    }
}

} // namespace

TEST(AssetWriter, AKilledRecordingLeavesAPlayableFile) {
    TempDir dir;
    const auto file = dir.path() / "cortada.mp4";
    void* shared = mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* frames = new (shared) std::atomic<int64_t>(0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        recordUntilKilled(file, frames);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (frames->load() < 5 * 30 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double killedAt = static_cast<double>(frames->load()) / 30.0;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    munmap(shared, sizeof(std::atomic<int64_t>));
    ASSERT_GE(killedAt, 5.0) << "the child did not record";

    const auto info = probe(file);
    ASSERT_TRUE(info.contains("format")) << "ffprobe cannot read the file";
    ASSERT_EQ(info["streams"].size(), 2u);
    const double duration = number(info["format"]["duration"]);
    EXPECT_GE(duration, killedAt - 2.0);
    EXPECT_LE(duration, killedAt + 0.1);
    // Every frame that reached the file decodes.
    const std::string decoded = runCommand("ffmpeg -v error -i '" + file.string() + "' -map 0:v -f null - 2>&1");
    EXPECT_EQ(decoded, "");
    EXPECT_GE(probePackets(file, "v:0").size(), static_cast<size_t>((killedAt - 2.0) * 30));
}

TEST(AssetWriter, AFinishedFilePlaysAndSeeksInQtMultimediaWithItsDuration) {
    TempDir dir;
    const auto file = dir.path() / "terminada.mp4";
    TestMovie movie;
    movie.seconds = 4.5;
    movie.audioTracks = 1;
    writeTestMovie(file, movie);

    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    qint64 shownAt = -1;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) { shownAt = frame.startTime(); });
    player.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    ASSERT_TRUE(waitUntil([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, std::chrono::seconds(30)))
        << player.errorString().toStdString();
    EXPECT_NEAR(static_cast<double>(player.duration()), 4500.0, 40.0);

    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.isSeekable() && shownAt >= 0; }, std::chrono::seconds(30)));
    player.setPosition(3000);
    EXPECT_TRUE(waitUntil([&] { return shownAt >= 2'900'000; }, std::chrono::seconds(30)))
        << "last frame shown at " << shownAt << " us";
    player.stop();
}

TEST(AssetWriter, ConvertsBgraToBt709VideoRange) {
    // A saturated colour that a wrong matrix or range would visibly shift; decoded by ffmpeg,
    // which reads the stream's own colour tags.
    TempDir dir;
    const auto file = dir.path() / "color.mp4";
    {
        AssetWriter writer(file, FileType::mpeg4);
        auto video = AssetWriterInput::video({320, 180, 2'000'000, 30, 60, false});
        writer.add(video);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        for (int i = 0; i < 10; ++i) {
            auto frame = PixelBuffer::allocate(400, 200, PixelFormat::bgra); // scaled to the track's size too
            QImage view = PixelBuffer::image(frame);
            view.fill(QColor(30, 200, 60));
            ASSERT_TRUE(waitUntil([&] { return video->isReadyForMoreMediaData(); }, std::chrono::seconds(30)));
            ASSERT_TRUE(video->append(SampleBuffer(frame, {MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()})));
        }
        std::atomic<bool> finished = false;
        writer.finishWriting([&] { finished = true; });
        ASSERT_TRUE(waitUntil([&] { return finished.load(); }, std::chrono::seconds(60)));
        ASSERT_EQ(writer.status(), AssetWriter::Status::completed);
    }
    const std::string rgb = runCommand("ffmpeg -v error -i '" + file.string() +
                                       "' -frames:v 1 -vf crop=2:2:160:90 -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), 12u);
    EXPECT_NEAR(static_cast<uint8_t>(rgb[0]), 30, 6);
    EXPECT_NEAR(static_cast<uint8_t>(rgb[1]), 200, 6);
    EXPECT_NEAR(static_cast<uint8_t>(rgb[2]), 60, 6);
}

namespace {

// What a crash would leave of `file` now: a copy of the bytes on disk, cut back to what is whole.
FragmentedFile::Extent crashImage(const std::filesystem::path& file, const std::filesystem::path& copy) {
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    const auto extent = FragmentedFile::scan(fd);
    ::close(fd);
    return extent.value_or(FragmentedFile::Extent{});
}

} // namespace

TEST(AssetWriter, AWriterDroppedWhileWritingKeepsItsFile) {
    TempDir dir;
    const auto file = dir.path() / "soltada.mp4";
    {
        AssetWriter writer(file, FileType::mpeg4);
        auto video = AssetWriterInput::video({320, 180, 1'000'000, 30, 60, false});
        writer.add(video);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        for (int i = 0; i < 90; ++i) {
            ASSERT_TRUE(waitUntil([&] { return video->isReadyForMoreMediaData(); }, std::chrono::seconds(30)));
            video->append(SampleBuffer(makeTestFrame(320, 180, PixelFormat::nv12, i),
                                       {MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()}));
        }
        // Dropped once the first key-frame span lies on the disk in a whole fragment.
        ASSERT_TRUE(waitUntil([&] { return crashImage(file, dir.path() / "copia.mp4").seconds >= 1.0; },
                              std::chrono::seconds(30)));
    }
    const auto info = probe(file);
    ASSERT_TRUE(info.contains("format"));
    EXPECT_GE(number(info["format"]["duration"]), 1.0);
}

// Pausing flushes: every frame handed over so far reaches the disk in whole fragments, without
// waiting for the next key frame, and the writing goes on after it.
TEST(AssetWriter, AFlushedFragmentHoldsEverySampleBeforeIt) {
    TempDir dir;
    const auto file = dir.path() / "pausa.mp4";
    AssetWriter writer(file, FileType::mpeg4);
    auto video = AssetWriterInput::video({320, 180, 1'000'000, 30, 60, false});
    auto sound = AssetWriterInput::audio(AudioSettings{});
    writer.add(video);
    writer.add(sound);
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(MediaTime::zero());
    auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(waitUntil([&] { return video->isReadyForMoreMediaData(); }, std::chrono::seconds(30)));
            video->append(SampleBuffer(makeTestFrame(320, 180, PixelFormat::nv12, i),
                                       {MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()}));
            std::vector<float> tone(1600 * 2, 0.2f);
            auto audio = std::make_shared<AudioBuffer>(AudioBuffer::fromFloat(tone, 2, 48000));
            ASSERT_TRUE(waitUntil([&] { return sound->isReadyForMoreMediaData(); }, std::chrono::seconds(30)));
            sound->append(SampleBuffer(AudioBufferRef(audio), {MediaTime(1600, 48000), MediaTime(i, 30), MediaTime::invalid()}));
        }
    };
    feed(0, 50); // 1.67 s: the second key frame (at 2 s) has not come yet
    writer.flushFragment();
    ASSERT_TRUE(waitUntil([&] { return crashImage(file, dir.path() / "copia.mp4").seconds >= 50.0 / 30 - 0.03; },
                          std::chrono::seconds(30)))
        << crashImage(file, dir.path() / "copia.mp4").seconds;
    const auto copy = dir.path() / "copia.mp4";
    FragmentedFile::cutToLastFragment(copy);
    EXPECT_EQ(probePackets(copy, "v:0").size(), 50u);
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + copy.string() + "' -f null - 2>&1"), "");

    feed(50, 90);
    std::promise<void> finished;
    writer.finishWriting([&] { finished.set_value(); });
    finished.get_future().wait();
    ASSERT_EQ(writer.status(), AssetWriter::Status::completed);
    const auto packets = probePackets(file, "v:0");
    ASSERT_EQ(packets.size(), 90u);
    EXPECT_NE(packets[50]["flags"].get<std::string>().find('K'), std::string::npos) << "a fresh key frame after the flush";
    EXPECT_NEAR(number(probe(file)["format"]["duration"]), 3.0, 0.05);
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1"), "");
}

// A file that cannot grow (here a file-size limit, as a full disk would do): the writer fails, and
// finishing it keeps every whole fragment with the movie duration set to them.
TEST(AssetWriter, AFailedWritingKeepsItsWholeFragments) {
    TempDir dir;
    const auto file = dir.path() / "llena.mp4";
    void* shared = mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* kept = new (shared) double(-1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{400'000, 400'000};
        setrlimit(RLIMIT_FSIZE, &limit);
        AssetWriter writer(file, FileType::mpeg4);
        auto video = AssetWriterInput::video({320, 180, 1'000'000, 30, 60, false});
        writer.add(video);
        writer.startWriting();
        writer.startSession(MediaTime::zero());
        for (int i = 0; i < 30 * 60 && writer.status() == AssetWriter::Status::writing; ++i) {
            while (!video->isReadyForMoreMediaData() && writer.status() == AssetWriter::Status::writing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            video->append(SampleBuffer(makeTestFrame(320, 180, PixelFormat::nv12, i),
                                       {MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()}));
        }
        std::promise<void> finished;
        writer.finishWriting([&] { finished.set_value(); });
        finished.get_future().wait();
        *kept = writer.status() == AssetWriter::Status::failed ? writer.keptSeconds() : -2;
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = *kept;
    munmap(shared, sizeof(double));
    ASSERT_GT(seconds, 0.5) << "the writer did not fail, or kept nothing";
    EXPECT_LE(std::filesystem::file_size(file), 400'000u);
    const auto info = probe(file);
    EXPECT_NEAR(number(info["format"]["duration"]), seconds, 0.05);
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1"), "");
    EXPECT_NEAR(static_cast<double>(probePackets(file, "v:0").size()), seconds * 30, 1.0);
}

// A file whose folder goes while it is written is still whole in its open descriptor: finishing copies it
// to the first rescue folder that takes it. With none that does, finishing fails instead of reporting a
// file that is nowhere.
TEST(AssetWriter, AFileWhoseFolderWentIsKeptInARescueFolder) {
    struct Case {
        const char* name;
        bool removeFolder;
        bool rescueWorks;
    };
    for (const Case& c : {Case{"folder kept", false, true}, Case{"folder removed", true, true},
                          Case{"no rescue folder takes it", true, false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto folder = dir.path() / "Grabaciones";
        std::filesystem::create_directories(folder);
        const auto file = folder / "clase.mp4";
        // A folder below a plain file can never be made.
        std::ofstream(dir.path() / "archivo") << "x";
        const auto blocked = dir.path() / "archivo" / "rescatadas";
        const auto rescue = dir.path() / "rescatadas";

        AssetWriter writer(file, FileType::mpeg4);
        writer.setRescueFolders(c.rescueWorks ? std::vector{blocked, rescue} : std::vector{blocked});
        auto video = AssetWriterInput::video({320, 180, 1'000'000, 30, 60, false});
        writer.add(video);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime::zero());
        for (int i = 0; i < 90; ++i) {
            ASSERT_TRUE(
                waitUntil([&] { return video->isReadyForMoreMediaData(); }, std::chrono::seconds(30)));
            video->append(SampleBuffer(makeTestFrame(320, 180, PixelFormat::nv12, i),
                                       {MediaTime(1, 30), MediaTime(i, 30), MediaTime::invalid()}));
            if (i == 45 && c.removeFolder) {
                std::filesystem::remove_all(folder);
            }
        }
        std::promise<void> finished;
        writer.finishWriting([&] { finished.set_value(); });
        finished.get_future().wait();

        if (!c.rescueWorks) {
            EXPECT_EQ(writer.status(), AssetWriter::Status::failed);
            EXPECT_TRUE(writer.error().has_value());
            EXPECT_EQ(writer.rescuedURL(), std::nullopt);
            continue;
        }
        ASSERT_EQ(writer.status(), AssetWriter::Status::completed);
        const auto kept = c.removeFolder ? rescue / "clase.mp4" : file;
        EXPECT_EQ(writer.rescuedURL(), c.removeFolder ? std::optional(kept) : std::nullopt);
        EXPECT_EQ(probePackets(kept, "v:0").size(), 90u);
        EXPECT_NEAR(number(probe(kept)["format"]["duration"]), 3.0, 0.05);
        EXPECT_EQ(runCommand("ffmpeg -v error -i '" + kept.string() + "' -f null - 2>&1"), "");
    }
}
