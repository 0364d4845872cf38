#include "classkit/ClassKit.h"

#include "classkit/FileName.h"
#include "classkit/KitJson.h"
#include "platform/core/RegularFile.h"
#include "platform/core/WholeFile.h"
#include "platform/defaults/StoredJson.h"
#include "settings/SetAsideFiles.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

namespace fs = std::filesystem;

namespace zelvo {

namespace {

// A record larger than this is not one the program wrote.

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isInside(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// The copy's name in Material: the source's own, else "name (n).ext" with the first free n from 2.
fs::path freeName(const fs::path& material, const QString& sourceName) {
    if (!pathExists(material / FileName::toPath(sourceName))) {
        return material / FileName::toPath(sourceName);
    }
    const FileName::Parts parts = FileName::split(sourceName);
    for (int number = 2;; ++number) {
        const QString name = parts.stem + QStringLiteral(" (%1).").arg(number) + parts.extension;
        const fs::path candidate = material / FileName::toPath(name);
        if (!pathExists(candidate)) {
            return candidate;
        }
    }
}

// Copies a folder's content into `target`, which it makes. Links inside it are followed only to regular
// files that lie inside the folder itself; links to folders or to anything outside are left out. Throws the
// first failure.
void copyTree(const fs::path& source, const fs::path& root, const fs::path& target) {
    std::error_code error;
    if (!fs::create_directory(target, error)) {
        throw WholeFile::failure(target, WholeFile::Step::open, error ? error.value() : EEXIST);
    }
    for (fs::directory_iterator entries(source, error), end; entries != end; entries.increment(error)) {
        if (error) {
            break;
        }
        const fs::path to = target / entries->path().filename();
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            break;
        }
        if (fs::is_symlink(status)) {
            std::error_code ignored;
            const fs::path resolved = fs::canonical(entries->path(), ignored);
            if (!ignored && isInside(resolved, root) && fs::is_regular_file(resolved, ignored)) {
                WholeFile::copy(resolved, to, WholeFile::Report::quiet);
            }
        } else if (fs::is_directory(status)) {
            copyTree(entries->path(), root, to);
        } else if (fs::is_regular_file(status)) {
            WholeFile::copy(entries->path(), to, WholeFile::Report::quiet);
        }
    }
    if (error) {
        throw WholeFile::failure(target, WholeFile::Step::read, error.value());
    }
}

// A folder is copied under a hidden name and renamed once whole; a failure leaves nothing of it.
void copyFolder(const fs::path& source, const fs::path& target) {
    const fs::path partial = WholeFile::workName(target.parent_path(), WholeFile::Work::copy);
    std::error_code error;
    try {
        copyTree(source, source, partial);
        if (pathExists(target)) {
            throw WholeFile::failure(target, WholeFile::Step::rename, EEXIST);
        }
        fs::rename(partial, target, error);
        if (error) {
            throw WholeFile::failure(target, WholeFile::Step::rename, error.value());
        }
    } catch (const Error& failure) {
        fs::remove_all(partial, error);
        // Named after the folder the teacher knows, not the hidden one.
        const Error named = WholeFile::failure(target, WholeFile::Step::write, failure.code());
        WholeFile::report(target, named);
        throw named;
    }
    WholeFile::report(target, std::nullopt);
}

// Copies one material file or folder into Material; the copy's name, or nothing when it failed.
std::optional<QString> copyMaterial(const fs::path& source, const fs::path& classFolder) {
    std::error_code error;
    const fs::path resolved = fs::canonical(source, error);
    if (error) {
        return std::nullopt;
    }
    const fs::file_status status = fs::status(resolved, error);
    if (error) {
        return std::nullopt;
    }
    if (fs::is_directory(status)) {
        // A folder that holds the class folder, or lies in it, would be copied into itself.
        const fs::path destination = fs::weakly_canonical(classFolder, error);
        if (error || isInside(destination, resolved) || isInside(resolved, destination)) {
            return std::nullopt;
        }
    } else if (!fs::is_regular_file(status)) {
        return std::nullopt;
    }

    const fs::path material = classFolder / ClassKit::materialName;
    fs::create_directory(material, error);
    const fs::path target = freeName(material, FileName::toText(source.filename()));
    try {
        if (fs::is_directory(status)) {
            copyFolder(resolved, target);
        } else {
            WholeFile::copy(resolved, target);
        }
    } catch (const Error&) {
        // Told through WholeFile's observer. An empty Material folder goes too.
        fs::remove(material, error);
        return std::nullopt;
    }
    return FileName::toText(target.filename());
}

// Replaces the file in one step: readers see the old bytes or the new ones, never a part. A failure is
// told through WholeFile's observer.
void writeAtomically(const fs::path& path, const QByteArray& bytes) {
    try {
        WholeFile::write(path, std::string_view(bytes.constData(), bytes.size()));
    } catch (const Error&) {
    }
}

void writeRecord(const ClassKit::ClassData& data, const fs::path& folder) {
    writeAtomically(folder / ClassKit::recordName, data.toJson());
}

// A record that cannot be read is kept beside itself, as "<name>.bad-<time>", before another takes its
// place; false when it could not be moved.
bool setAsideRecord(const fs::path& folder) {
    const fs::path record = folder / ClassKit::recordName;
    if (!pathExists(record)) {
        return true;
    }
    const fs::path aside =
        folder / (std::string(ClassKit::recordName) + ".bad-" +
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString());
    if (pathExists(aside)) {
        return false;
    }
    std::error_code error;
    fs::rename(record, aside, error);
    if (error) {
        return false;
    }
    SetAsideFiles::report(QStringLiteral("Los datos de una carpeta de clase estaban dañados y se rehicieron."), record,
                          FileName::toText(aside), QStringLiteral("ilegible"));
    return true;
}

// What a class folder without a readable record still tells: the video's name, the chapters the
// library knows and the copies in Material, each as a file item linked to its copy.
ClassKit::ClassData rebuiltRecord(const fs::path& video, const fs::path& folder, const std::vector<Chapter>& chapters) {
    ClassKit::ClassData data{FileName::toText(video.filename()), {}, chapters, {}};
    std::vector<fs::path> copies;
    std::error_code error;
    for (fs::directory_iterator entry(folder / ClassKit::materialName, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        copies.push_back(entry->path());
    }
    std::sort(copies.begin(), copies.end());
    for (const fs::path& copy : copies) {
        KitItem item;
        item.kind = KitItem::Kind::file;
        item.title = FileName::toText(copy.filename());
        item.location = FileName::toText(copy);
        data.copied[item.id] = QString::fromLatin1(ClassKit::materialName) + QLatin1Char('/') + item.title;
        data.items.push_back(std::move(item));
    }
    return data;
}

} // namespace

QByteArray ClassKit::ClassData::toJson() const {
    KitJson::Json record = KitJson::Json::object();
    record["video"] = KitJson::text(video);
    KitJson::Json list = KitJson::Json::array();
    for (const KitItem& item : items) {
        list.push_back(KitJson::encode(item));
    }
    record["items"] = std::move(list);
    KitJson::Json marks = KitJson::Json::array();
    for (const Chapter& chapter : chapters) {
        marks.push_back(KitJson::encode(chapter));
    }
    record["chapters"] = std::move(marks);
    // A map keyed by UUIDs is written as an array alternating key and value.
    KitJson::Json pairs = KitJson::Json::array();
    for (const auto& [id, path] : copied) {
        pairs.push_back(KitJson::uuidText(id).toStdString());
        pairs.push_back(KitJson::text(path));
    }
    record["copied"] = std::move(pairs);
    return KitJson::dump(record);
}

std::optional<ClassKit::ClassData> ClassKit::ClassData::fromJson(const QByteArray& json) {
    const auto value = KitJson::parse(json);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    const auto video = KitJson::textMember(*value, "video");
    const auto items = value->find("items");
    const auto chapters = value->find("chapters");
    const auto copied = value->find("copied");
    if (!video || items == value->end() || !items->is_array() || chapters == value->end() ||
        !chapters->is_array() || copied == value->end() || !copied->is_array() || copied->size() % 2 != 0) {
        return std::nullopt;
    }
    ClassData data;
    data.video = *video;
    for (const auto& entry : *items) {
        auto item = KitJson::decodeItem(entry);
        if (!item) {
            return std::nullopt;
        }
        data.items.push_back(std::move(*item));
    }
    for (const auto& entry : *chapters) {
        auto chapter = KitJson::decodeChapter(entry);
        if (!chapter) {
            return std::nullopt;
        }
        data.chapters.push_back(std::move(*chapter));
    }
    for (size_t i = 0; i < copied->size(); i += 2) {
        const auto& key = (*copied)[i];
        const auto& path = (*copied)[i + 1];
        if (!key.is_string() || !path.is_string()) {
            return std::nullopt;
        }
        const auto id = KitJson::uuidFromText(key.get_ref<const std::string&>());
        if (!id) {
            return std::nullopt;
        }
        data.copied[*id] = QString::fromStdString(path.get_ref<const std::string&>());
    }
    return data;
}

fs::path ClassKit::folder(const fs::path& video) {
    const QString name = FileName::withoutExtension(FileName::toText(video.filename()));
    return video.parent_path() / FileName::toPath(name + QStringLiteral(" · material"));
}

std::optional<ClassKit::ClassData> ClassKit::readRecord(const fs::path& folder) {
    const auto bytes = RegularFile::read(folder / recordName, static_cast<qint64>(StoredJson::kMaxBytes));
    if (!bytes) {
        return std::nullopt;
    }
    return ClassData::fromJson(*bytes);
}

std::optional<fs::path> ClassKit::writeFolder(const fs::path& video, const std::vector<KitItem>& items,
                                              const std::vector<Chapter>& chapters, bool copyFiles) {
    if (items.empty() && chapters.empty()) {
        return std::nullopt;
    }
    const fs::path classFolder = folder(video);
    std::error_code error;
    fs::create_directories(classFolder, error);

    ClassData data{FileName::toText(video.filename()), items, chapters, {}};
    if (copyFiles) {
        for (const KitItem& item : items) {
            const fs::path source = FileName::toPath(item.location);
            if (item.kind != KitItem::Kind::file || !fs::exists(source, error)) {
                continue;
            }
            if (const auto name = copyMaterial(source, classFolder)) {
                data.copied[item.id] = QString::fromLatin1(materialName) + QLatin1Char('/') + *name;
            }
        }
    }
    writeRecord(data, classFolder);
    writePages(data, classFolder);
    return classFolder;
}

void ClassKit::renameFolder(const fs::path& from, const fs::path& to, const std::vector<Chapter>& knownChapters) {
    const fs::path oldFolder = folder(from);
    const fs::path newFolder = folder(to);
    if (!pathExists(oldFolder) || pathExists(newFolder)) {
        return;
    }
    std::error_code error;
    fs::rename(oldFolder, newFolder, error);
    if (error) {
        return;
    }
    // The pages must play the new name whatever the record's state.
    if (auto data = readRecord(newFolder)) {
        data->video = FileName::toText(to.filename());
        writeRecord(*data, newFolder);
        writePages(*data, newFolder);
        return;
    }
    const ClassData rebuilt = rebuiltRecord(to, newFolder, knownChapters);
    if (setAsideRecord(newFolder)) {
        writeRecord(rebuilt, newFolder);
    }
    writePages(rebuilt, newFolder);
}

void ClassKit::trimChapters(const fs::path& video, double start, double end) {
    // Not-a-number bounds would keep no chapter at all.
    if (std::isnan(start) || std::isnan(end)) {
        return;
    }
    const fs::path classFolder = folder(video);
    auto data = readRecord(classFolder);
    if (!data) {
        return;
    }
    std::vector<Chapter> kept;
    for (const Chapter& chapter : data->chapters) {
        if (start <= chapter.time && chapter.time <= end) {
            kept.push_back(Chapter{Chapter::clampedTime(chapter.time - start), chapter.title, chapter.location});
        }
    }
    data->chapters = std::move(kept);
    writeRecord(*data, classFolder);
    writePages(*data, classFolder);
}

} // namespace zelvo
