#include "recording/RecordingJournal.h"

#include "classkit/KitJson.h"
#include "library/FolderListing.h"
#include "platform/core/SerialQueue.h"
#include "platform/core/WholeFile.h"

#include <string_view>

namespace zelvo {

namespace {

constexpr std::string_view kSuffix = FolderListing::journalSuffix;

using Json = KitJson::Json;

} // namespace

RecordingJournal::RecordingJournal(std::filesystem::path video, Contents contents, std::shared_ptr<SerialQueue> queue)
    : video_(std::move(video)), contents_(std::move(contents)), queue_(std::move(queue)) {
    save();
}

void RecordingJournal::addChapter(const Chapter& chapter) {
    contents_.chapters.push_back(chapter);
    save();
}

void RecordingJournal::addScene(double time, const QString& scene) {
    contents_.scenes.push_back({time, scene});
    save();
}

void RecordingJournal::setKit(const std::vector<KitItem>& items, bool copyFiles) {
    if (contents_.items == items && contents_.copyFiles == copyFiles) {
        return;
    }
    contents_.items = items;
    contents_.copyFiles = copyFiles;
    save();
}

void RecordingJournal::remove() {
    queue_->async([file = pathFor(video_)] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
}

void RecordingJournal::moveTo(std::filesystem::path video) {
    remove();
    video_ = std::move(video);
    save();
}

void RecordingJournal::save() {
    // A journal that cannot be written (a full disk, its folder gone or read-only) costs the recording
    // nothing: its contents stay here for the save, and the failure reaches the log through the writer.
    queue_->async([file = pathFor(video_), bytes = encode(contents_)] { writeFile(file, bytes); });
}

std::filesystem::path RecordingJournal::pathFor(const std::filesystem::path& video) {
    return FolderListing::journalPath(video);
}

std::optional<std::filesystem::path> RecordingJournal::videoFor(const std::filesystem::path& journal) {
    const std::string name = journal.filename().string();
    if (name.size() <= 1 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    return journal.parent_path() / name.substr(1, name.size() - 1 - kSuffix.size());
}

std::vector<std::filesystem::path> RecordingJournal::journalsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && videoFor(it->path())) {
            found.push_back(it->path());
        }
    }
    return found;
}

QByteArray RecordingJournal::encode(const Contents& contents) {
    Json items = Json::array();
    for (const KitItem& item : contents.items) {
        items.push_back(KitJson::encode(item));
    }
    Json chapters = Json::array();
    for (const Chapter& chapter : contents.chapters) {
        chapters.push_back(KitJson::encode(chapter));
    }
    Json scenes = Json::array();
    for (const SceneNote& note : contents.scenes) {
        scenes.push_back(Json{{"time", KitJson::number(note.time)}, {"scene", KitJson::text(note.scene)}});
    }
    return KitJson::dump(Json{{"items", std::move(items)},
                              {"copyFiles", contents.copyFiles},
                              {"chapters", std::move(chapters)},
                              {"scenes", std::move(scenes)}});
}

std::optional<RecordingJournal::Contents> RecordingJournal::decode(const QByteArray& bytes) {
    const std::optional<Json> root = KitJson::parse(bytes);
    if (!root || !root->is_object()) {
        return std::nullopt;
    }
    // Whatever entry cannot be read is left out; the rest still serves the repair.
    Contents contents;
    if (const auto items = root->find("items"); items != root->end() && items->is_array()) {
        for (const Json& value : *items) {
            if (auto item = KitJson::decodeItem(value)) {
                contents.items.push_back(std::move(*item));
            }
        }
    }
    if (const auto copy = root->find("copyFiles"); copy != root->end() && copy->is_boolean()) {
        contents.copyFiles = copy->get<bool>();
    }
    if (const auto chapters = root->find("chapters"); chapters != root->end() && chapters->is_array()) {
        for (const Json& value : *chapters) {
            if (auto chapter = KitJson::decodeChapter(value)) {
                contents.chapters.push_back(std::move(*chapter));
            }
        }
    }
    if (const auto scenes = root->find("scenes"); scenes != root->end() && scenes->is_array()) {
        for (const Json& value : *scenes) {
            const auto time = value.is_object() ? value.find("time") : value.end();
            const auto scene = value.is_object() ? KitJson::textMember(value, "scene") : std::nullopt;
            if (time != value.end() && time->is_number() && scene) {
                contents.scenes.push_back({Chapter::clampedTime(time->get<double>()), *scene});
            }
        }
    }
    return contents;
}

bool RecordingJournal::writeFile(const std::filesystem::path& file, const QByteArray& bytes) {
    // The failure reaches the log and the teacher through WholeFile's observer.
    try {
        WholeFile::write(file, std::string_view(bytes.constData(), bytes.size()));
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace zelvo
