#include "recording/RecordingWriter.h"

#include <vector>

namespace zelvo {

namespace {

class AssetTrack final : public RecordingTrack {
public:
    explicit AssetTrack(std::shared_ptr<AssetWriterInput> input) : input_(std::move(input)) {}
    bool isReadyForMoreMediaData() const override { return input_->isReadyForMoreMediaData(); }
    bool append(const SampleBuffer& sample) override { return input_->append(sample); }
    void markAsFinished() override { input_->markAsFinished(); }

private:
    std::shared_ptr<AssetWriterInput> input_;
};

class AssetRecordingWriter final : public RecordingWriter {
public:
    explicit AssetRecordingWriter(const std::filesystem::path& url) : writer_(FileType::mpeg4) {
        if (!url.empty()) {
            writer_.setOutputURL(url);
        }
    }

    std::filesystem::path outputURL() const override {
        return writer_.rescuedURL().value_or(writer_.outputURL());
    }
    void setOutputURL(const std::filesystem::path& url) override { writer_.setOutputURL(url); }
    void setRescueFolders(std::vector<std::filesystem::path> folders) override {
        writer_.setRescueFolders(std::move(folders));
    }

    std::shared_ptr<RecordingTrack> addVideo(const VideoSettings& settings) override {
        return add(AssetWriterInput::video(settings));
    }
    std::shared_ptr<RecordingTrack> addAudio(const AudioSettings& settings) override {
        auto input = AssetWriterInput::audio(settings);
        auto track = add(input);
        if (track) {
            sound_.push_back(std::move(input));
        }
        return track;
    }
    bool addSoundMix(const AudioSettings& settings) override { return add(AssetWriterInput::mix(settings, sound_)) != nullptr; }

    bool prepare() override { return writer_.prepareEncoders(); }
    bool startWriting() override { return writer_.startWriting(); }
    void startSession(MediaTime sourceTime) override { writer_.startSession(sourceTime); }
    void flushFragment() override { writer_.flushFragment(); }
    Status status() const override { return writer_.status(); }
    MaybeError error() const override { return writer_.error(); }
    void finishWriting(std::function<void()> completion) override { writer_.finishWriting(std::move(completion)); }
    void cancelWriting() override { writer_.cancelWriting(); }
    double keptSeconds() const override { return writer_.keptSeconds(); }

private:
    std::shared_ptr<RecordingTrack> add(std::shared_ptr<AssetWriterInput> input) {
        input->setExpectsMediaDataInRealTime(true);
        if (!writer_.canAdd(*input)) {
            return nullptr;
        }
        writer_.add(input);
        return std::make_shared<AssetTrack>(std::move(input));
    }

    AssetWriter writer_;
    std::vector<std::shared_ptr<AssetWriterInput>> sound_;
};

} // namespace

std::unique_ptr<RecordingWriter> RecordingWriter::mpeg4(const std::filesystem::path& url) {
    return std::make_unique<AssetRecordingWriter>(url);
}

} // namespace zelvo
