#pragma once

#include "classkit/Chapter.h"
#include "classkit/KitItem.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

class SerialQueue;

// The notes a running recording keeps in a small hidden file beside its video (".<video name>.diario.json"),
// so that a recording cut short by a crash can be finished at the next launch with its marks and class
// material. Every change rewrites the whole file atomically (temporary file, then rename). This object
// holds the whole journal, so a write that fails loses nothing: the next one, or the move to where the
// recording is kept, writes it all.
//
// Lives on the GUI thread; the file is written and removed, in order, on the queue it is given.
class RecordingJournal {
public:
    struct SceneNote {
        double time = 0;
        QString scene;
        bool operator==(const SceneNote&) const = default;
    };
    struct Contents {
        std::vector<KitItem> items;
        bool copyFiles = true;
        // Markers and kit chapters, in the order they were taken.
        std::vector<Chapter> chapters;
        std::vector<SceneNote> scenes;
        bool operator==(const Contents&) const = default;
    };

    // Writes the first version of the journal of `video` at once.
    RecordingJournal(std::filesystem::path video, Contents contents, std::shared_ptr<SerialQueue> queue);

    const std::filesystem::path& video() const { return video_; }
    const Contents& contents() const { return contents_; }

    void addChapter(const Chapter& chapter);
    void addScene(double time, const QString& scene);
    void setKit(const std::vector<KitItem>& items, bool copyFiles);
    // The recording is finished or gone: the journal goes too.
    void remove();
    // The recording was kept as `video` elsewhere (its folder went or turned read-only): the journal,
    // whole as this object holds it, goes beside it and leaves its old place where it still can.
    void moveTo(std::filesystem::path video);

    // ".<video name>.diario.json" in the video's folder.
    static std::filesystem::path pathFor(const std::filesystem::path& video);
    // The video a journal file belongs to; none when the name is not a journal's.
    static std::optional<std::filesystem::path> videoFor(const std::filesystem::path& journal);
    // The journals in `folder`. Any thread.
    static std::vector<std::filesystem::path> journalsIn(const std::filesystem::path& folder);

    static QByteArray encode(const Contents& contents);
    // What can be read of a journal; none when it is not one. Any thread.
    static std::optional<Contents> decode(const QByteArray& bytes);
    // Writes atomically; false when the file cannot be written. Any thread.
    static bool writeFile(const std::filesystem::path& file, const QByteArray& bytes);

private:
    void save();

    std::filesystem::path video_;
    Contents contents_;
    std::shared_ptr<SerialQueue> queue_;
};

} // namespace zelvo
