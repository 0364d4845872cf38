#include "library/Library.h"

#include "library/ClassFolders.h"
#include "library/FolderListing.h"
#include "platform/core/Error.h"
#include "platform/core/FilePool.h"
#include "platform/core/Heap.h"
#include "platform/core/RegularFile.h"
#include "platform/core/WholeFile.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/defaults/StoredJson.h"
#include "platform/desktop/Workspace.h"
#include "platform/media/MediaEdit.h"
#include "platform/media/MediaInfo.h"
#include "settings/AppName.h"
#include "settings/DiagLog.h"
#include "settings/SetAsideFiles.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace zelvo {

namespace {

using namespace std::chrono_literals;

constexpr double kDebounceSeconds = 0.6;
// How long the window waits for a listing of the folder, and a poster or duration read for its file once
// it has begun, before a file system that does not answer counts as unreadable.
constexpr auto kListingLimit = 3s;
constexpr auto kReadLimit = 20s;
// How long a file has to stay unchanged before its new size, length and poster frame are read.
constexpr int kSettleMs = 2000;
constexpr int kSaveCoalesceMs = 300;
constexpr double kShortestTrim = 0.5;
// Posters stay in memory for every recording listed: at most as many pixels as a card shows them with,
// its widest picture (380 points, a little more on hover) at the screen's pixel scale.
constexpr double kPosterPoints = 390;
constexpr int kPosterBox = 720;
constexpr size_t kMaxNameBytes = NAME_MAX;

QString toText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::string fileName(const std::filesystem::path& url) {
    return url.filename().string();
}

Error libraryError(Library::ErrorCode code, const char* text) {
    return Error(Library::errorDomain, code, text);
}

Error fileError(int code, const char* text) {
    return Error("POSIX", code, text);
}

std::vector<double> clampedTimes(const std::vector<double>& times) {
    std::vector<double> out;
    out.reserve(times.size());
    for (const double time : times) {
        out.push_back(Sidecar::clampSeconds(time));
    }
    return out;
}

// Moves without replacing anything that appears at the destination meanwhile.
int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // File systems without the flag: the caller has just checked that the destination is free.
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

void logNoAnswer(const char* what, const std::filesystem::path& path, std::chrono::seconds limit) {
    DiagLog::write(QStringLiteral("biblioteca: %1 de «%2» sin respuesta en %3 s; se toma como ilegible")
                       .arg(QString::fromUtf8(what), toText(path))
                       .arg(limit.count()));
}

// The folder's video entries, read on the file pool: a folder on a file system that does not answer
// reads as empty instead of holding the GUI thread.
std::vector<FolderListing::Entry> listVideos(const std::filesystem::path& folder) {
    auto entries = FilePool::await([folder] { return FolderListing::videos(folder); }, kListingLimit);
    if (!entries) {
        logNoAnswer("listado", folder, kListingLimit);
        return {};
    }
    return std::move(*entries);
}

// The side of the box posters are fitted into, in pixels.
int posterBox() {
    double scale = 1;
    if (const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : gui->screens()) {
            scale = std::max(scale, screen->devicePixelRatio());
        }
    }
    return std::min(kPosterBox, static_cast<int>(std::ceil(kPosterPoints * scale)));
}

} // namespace

Library& Library::shared() {
    static Library* library = new Library(AppName::recordingsFolder());
    return *library;
}

Library::Library(std::filesystem::path folder, QObject* parent) : ObservableObject(parent), folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    readMeta();
    watchFolder();
    reload();
    // The shared store is never destroyed, so a save still waiting to coalesce is written at quit.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (savePending_) {
                saveMeta();
            }
        });
    }
}

Library::~Library() {
    if (savePending_) {
        saveMeta();
    }
}

void Library::readMeta() {
    const std::filesystem::path file = folder_ / Sidecar::kFileName;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        return;
    }
    // What cannot be read is kept beside the sidecar before the next save replaces it.
    const std::filesystem::path aside =
        folder_ / (std::string(Sidecar::kFileName) + ".bad-" +
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString());
    const auto report = [&](const char* reason) {
        SetAsideFiles::report(QStringLiteral("Los datos de la biblioteca estaban dañados."), file, toText(aside),
                              QString::fromUtf8(reason));
    };
    // A pipe or device under the sidecar's name is set aside like a file that cannot be opened.
    const RegularFile opened = RegularFile::open(file);
    QFile input;
    if (!opened.isOpen() || !input.open(opened.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        std::filesystem::rename(file, aside, ec);
        if (!ec) {
            report("no se puede abrir");
        }
        return;
    }
    if (input.size() > static_cast<qint64>(StoredJson::kMaxBytes)) {
        input.close();
        std::filesystem::rename(file, aside, ec);
        if (!ec) {
            report(StoredJson::describe(StoredJson::Fault::tooLarge));
        }
        return;
    }
    const QByteArray bytes = input.readAll();
    Sidecar::Contents contents = Sidecar::decode(bytes);
    if (contents.damaged) {
        // The copy is whole or not made; without room for it the damaged file itself is moved aside, so
        // the next save cannot replace the only copy there is.
        const char* reason = contents.entries.empty() ? "ilegible" : "legible solo en parte";
        try {
            WholeFile::copy(file, aside, WholeFile::Report::quiet);
            report(reason);
        } catch (const Error& error) {
            DiagLog::write("No se pudo copiar la biblioteca dañada: " + error.logText());
            if (error.code() != EEXIST) {
                std::filesystem::rename(file, aside, ec);
                if (!ec) {
                    report(reason);
                }
            }
        }
    }
    meta_ = std::move(contents.entries);
}

void Library::saveMeta() {
    savePending_ = false;
    // A failure keeps the previous file and memory as it is; the teacher hears of it through WholeFile's
    // observer, and the next change saves everything again.
    const QByteArray bytes = Sidecar::encode(meta_);
    try {
        WholeFile::write(folder_ / Sidecar::kFileName, std::string_view(bytes.constData(), bytes.size()));
    } catch (const Error&) {
    }
}

void Library::scheduleSaveMeta() {
    if (savePending_) {
        return;
    }
    savePending_ = true;
    QTimer::singleShot(kSaveCoalesceMs, this, [this] {
        if (savePending_) {
            saveMeta();
        }
    });
}

Library::Meta& Library::metaEntry(const std::string& name) {
    return meta_.try_emplace(name).first->second;
}

void Library::reload() {
    const std::vector<FolderListing::Entry> entries = listVideos(folder_);
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<Recording> rows;
    rows.reserve(entries.size());
    listedNames_.clear();
    listedSizes_.clear();
    if (settleTimer_ != nullptr) {
        settleTimer_->stop();
    }
    for (const FolderListing::Entry& entry : entries) {
        listedNames_.emplace(entry.name, entry.inode);
        listedSizes_.emplace(entry.name, entry.size);
        Recording row{folder_ / entry.name, entry.created.value_or(now), entry.size, 0, {}, {}, std::nullopt};
        if (const auto found = meta_.find(entry.name); found != meta_.end()) {
            row.duration = found->second.duration;
            row.markers = found->second.markers;
            row.markerTitles = found->second.titles.value_or(QStringList());
            row.driveLink = found->second.driveLink;
        }
        row.unreadable = unreadable_.contains(row.url);
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Recording& a, const Recording& b) { return a.created > b.created; });
    watchFiles(rows);
    items = rows;
    // The loads start on the next turn of the event loop, so that the views show the list first.
    QTimer::singleShot(0, this, [this, rows = std::move(rows)] {
        for (const Recording& row : rows) {
            if (!thumbnails->contains(row.url) && !loadingThumbs_.contains(row.url)) {
                loadThumbnail(row);
            }
            if (row.duration == 0) {
                loadDuration(row);
            }
        }
    });
}

void Library::watchFolder() {
    if (watcher_ == nullptr) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { folderChanged(); });
        // Writing into a listed video: its size, length and poster frame are read once it rests.
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
            if (!reloadPending_) {
                settleTimer_->start();
            }
        });
        settleTimer_ = new QTimer(this);
        settleTimer_->setSingleShot(true);
        settleTimer_->setInterval(kSettleMs);
        connect(settleTimer_, &QTimer::timeout, this, [this] { sizesSettled(); });
    }
    const QString path = toText(folder_);
    if (!watcher_->directories().contains(path)) {
        watcher_->addPath(path);
    }
}

void Library::folderChanged() {
    // Only a change of the entries lists again here; writing into a file is seen by its own watch. The
    // names are read off the GUI thread: a recording just filed keeps the disk and the cores busy.
    const uint64_t listing = ++folderListings_;
    FilePool::runFor(this, kListingLimit, [folder = folder_] { return FolderListing::videoNames(folder); },
                     [this, listing, folder = folder_](std::optional<std::map<std::string, uint64_t>> listed) {
                         if (listing != folderListings_ || folder != folder_) {
                             return; // a later change lists again
                         }
                         if (!listed) {
                             logNoAnswer("listado", folder, kListingLimit);
                             return;
                         }
                         namesListed(std::move(*listed));
                     });
}

void Library::namesListed(std::map<std::string, uint64_t> names) {
    if (names == listedNames_) {
        return;
    }
    listedNames_ = std::move(names);
    settleTimer_->stop();
    if (reloadPending_) {
        return;
    }
    reloadPending_ = true;
    QTimer::singleShot(static_cast<int>(kDebounceSeconds * 1000), this, [this] {
        reloadPending_ = false;
        reload();
    });
}

void Library::watchFiles(const std::vector<Recording>& rows) {
    if (watcher_ == nullptr) {
        return;
    }
    QStringList wanted;
    for (const Recording& row : rows) {
        wanted.append(toText(row.url));
    }
    QStringList gone;
    for (const QString& file : watcher_->files()) {
        if (!wanted.contains(file)) {
            gone.append(file);
        }
    }
    if (!gone.isEmpty()) {
        watcher_->removePaths(gone);
    }
    const QStringList watched = watcher_->files();
    QStringList added;
    for (const QString& file : wanted) {
        if (!watched.contains(file)) {
            added.append(file);
        }
    }
    if (!added.isEmpty()) {
        watcher_->addPaths(added);
    }
}

void Library::sizesSettled() {
    std::map<std::string, int64_t> sizes;
    for (const FolderListing::Entry& entry : listVideos(folder_)) {
        sizes.emplace(entry.name, entry.size);
    }
    if (sizes != listedSizes_) {
        reload();
    }
}

void Library::loadThumbnail(const Recording& recording) {
    const std::filesystem::path url = recording.url;
    const int box = posterBox();
    loadingThumbs_.insert(url);
    // Short clips show their first frame; others the key frame at or before one second, which takes one
    // frame to decode where the exact frame takes up to a key-frame interval of them.
    const double at = (recording.duration != 0 && recording.duration <= 2.0) ? 0.0 : 1.0;
    FilePool::runFor(
        this, kReadLimit,
        [url, at, box] {
            try {
                QImage image =
                    MediaInfo::posterFrame(url, at, QSize(box, box), MediaInfo::PosterFrame::keyFrame);
                if (image.isNull() && at != 0) {
                    image = MediaInfo::posterFrame(url, 0, QSize(box, box), MediaInfo::PosterFrame::keyFrame);
                }
                return image;
            } catch (const std::exception&) {
                return QImage();
            }
        },
        [this, url, size = recording.size](const std::optional<QImage>& read) {
            loadingThumbs_.erase(url);
            if (!read) {
                logNoAnswer("imagen", url, kReadLimit);
                if (unreadable_.insert(url).second) {
                    publishRow(url, [](Recording& row) { row.unreadable = true; });
                }
                return;
            }
            const QImage& image = *read;
            // Decoding a poster frees tens of MB of blocks under the mapping limit, which stay resident.
            Heap::releaseFreedSoon();
            if (!image.isNull()) {
                auto frames = thumbnails.get();
                frames[url] = image;
                thumbnails = std::move(frames);
                if (unreadable_.erase(url) > 0) {
                    publishRow(url, [](Recording& row) { row.unreadable = false; });
                }
                return;
            }
            // A file still growing is being written; it is read again once it rests.
            std::error_code ec;
            const auto now = std::filesystem::file_size(url, ec);
            if (!ec && static_cast<int64_t>(now) == size && unreadable_.insert(url).second) {
                publishRow(url, [](Recording& row) { row.unreadable = true; });
            }
        });
}

void Library::loadDuration(const Recording& recording) {
    const std::filesystem::path url = recording.url;
    FilePool::runFor(
        this, kReadLimit,
        [url]() -> std::optional<double> {
            // A recording still under way has no duration yet; kept now, the length read halfway would
            // stay in the sidecar after a discard. The recorder files the finished one.
            if (FolderListing::isUnfinished(url)) {
                return std::nullopt;
            }
            try {
                return MediaInfo::duration(url);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        [this, url](std::optional<std::optional<double>> read) {
            if (!read) {
                logNoAnswer("duración", url, kReadLimit);
                return;
            }
            const std::optional<double> seconds = *read;
            if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
                return;
            }
            // Only an unknown length is learned: a recording filed while this one was read (a file read
            // before its journal was beside it) keeps the length it was filed with.
            if (const auto filed = meta_.find(fileName(url));
                filed != meta_.end() && filed->second.duration > 0) {
                return;
            }
            const double duration = Sidecar::clampSeconds(*seconds);
            metaEntry(fileName(url)).duration = duration;
            scheduleSaveMeta();
            publishRow(url, [duration](Recording& row) { row.duration = duration; });
        });
}

void Library::publishRow(const std::filesystem::path& url, const std::function<void(Recording&)>& change) {
    const auto& rows = items.get();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Recording& row) { return row.url == url; });
    if (found == rows.end()) {
        return;
    }
    std::vector<Recording> changed = rows;
    change(changed[static_cast<size_t>(found - rows.begin())]);
    items = std::move(changed);
}

QString Library::recordingBaseName(const QDateTime& when) {
    return QStringLiteral("Grabación ") + QLocale(QStringLiteral("es")).toString(when, QStringLiteral("d MMM yyyy 'a las' HH.mm"));
}

std::filesystem::path Library::newRecordingURL() {
    // The folder may have been removed while the program ran.
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    watchFolder();
    const std::string base = recordingBaseName(QDateTime::currentDateTime()).toStdString();
    std::vector<std::filesystem::path> places = rescueFolders();
    places.insert(places.begin(), folder_);
    const auto present = [&ec](const std::filesystem::path& path) {
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    };
    // A name still in use anywhere would hand the new recording an older one's marks or class material.
    const auto taken = [&](const std::string& name) {
        return meta_.contains(name) ||
               std::any_of(places.begin(), places.end(), [&](const std::filesystem::path& place) {
                   const std::filesystem::path video = place / name;
                   return present(video) || present(FolderListing::journalPath(video)) ||
                          present(ClassFolders::folderFor(video));
               });
    };
    std::string name = base + ".mp4";
    for (int counter = 2; taken(name); ++counter) {
        name = base + " (" + std::to_string(counter) + ").mp4";
    }
    return folder_ / name;
}

std::vector<std::filesystem::path> Library::rescueFolders() const {
    const std::string name = (AppName::current() + QStringLiteral(" (rescatadas)")).toStdString();
    return {folder_.parent_path() / name, QDir::homePath().toStdString() / std::filesystem::path(name)};
}

void Library::add(const std::filesystem::path& url, double duration, const std::vector<double>& markers,
                  const QStringList& titles) {
    Meta entry;
    entry.duration = Sidecar::clampSeconds(duration);
    entry.markers = clampedTimes(markers);
    if (!titles.isEmpty()) {
        entry.titles = titles;
    }
    meta_[fileName(url)] = std::move(entry);
    saveMeta();
    // The file is whole now: a read that failed while it was being written no longer holds.
    unreadable_.erase(url);
    reload();
    focus = url;
}

void Library::setDriveLink(const QString& link, const std::filesystem::path& url) {
    metaEntry(fileName(url)).driveLink = link;
    saveMeta();
    publishRow(url, [&link](Recording& row) { row.driveLink = link; });
}

std::filesystem::path Library::rename(const Recording& recording, const QString& name) {
    QString cleaned = name;
    cleaned.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char(':'), QLatin1Char('.'));
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty() || cleaned == recording.title()) {
        return recording.url;
    }
    if (cleaned.startsWith(QLatin1Char('.'))) {
        throw libraryError(nameHidden, "El nombre no puede empezar por un punto.");
    }
    if (cleaned.contains(QChar(0))) {
        throw libraryError(nameInvalid, "El nombre no puede contener caracteres nulos.");
    }
    const std::string stem = cleaned.toStdString();
    const std::string newName = stem + recording.url.extension().string();
    const std::filesystem::path newUrl = folder_ / newName;
    // The class folder's name is longer than the video's and has to fit as well.
    if (newName.size() > kMaxNameBytes || ClassFolders::folderFor(newUrl).filename().string().size() > kMaxNameBytes) {
        throw libraryError(nameTooLong, "El nombre es demasiado largo.");
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(newUrl, ec))) {
        throw libraryError(nameTaken, "Ya existe un video con ese nombre.");
    }
    if (const int error = moveNoReplace(recording.url, newUrl); error != 0) {
        if (error == EEXIST) {
            throw libraryError(nameTaken, "Ya existe un video con ese nombre.");
        }
        throw fileError(error, "No se ha podido cambiar el nombre del video.");
    }

    const auto known = meta_.find(fileName(recording.url));
    ClassFolders::followRename(recording.url, newUrl, known != meta_.end() ? known->second : Meta{});

    auto entry = meta_.extract(fileName(recording.url));
    meta_.erase(newName);
    if (entry) {
        entry.key() = newName;
        meta_.insert(std::move(entry));
    }
    saveMeta();

    auto frames = thumbnails.get();
    auto frame = frames.extract(recording.url);
    frames.erase(newUrl);
    if (frame) {
        frame.key() = newUrl;
        frames.insert(std::move(frame));
    }
    thumbnails = std::move(frames);

    reload();
    return newUrl;
}

void Library::trash(const Recording& recording) {
    Workspace::recycle(recording.url);
    if (const auto classFolder = recording.classFolder()) {
        try {
            Workspace::recycle(*classFolder);
        } catch (const Error&) {
            // The video is gone; a class folder left behind is only clutter beside the others.
        }
    }
    meta_.erase(fileName(recording.url));
    saveMeta();
    auto frames = thumbnails.get();
    frames.erase(recording.url);
    thumbnails = std::move(frames);
    reload();
}

QCoro::Task<> Library::trim(Recording recording, double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end) || end - start <= kShortestTrim) {
        throw libraryError(spanTooShort, "El tramo elegido es muy corto.");
    }
    const std::filesystem::path url = recording.url;
    const std::filesystem::path temporary = WholeFile::workName(folder_, WholeFile::Work::trim);

    QPointer<Library> self(this);
    // The future is named: g++ 12 mishandles a lambda temporary that lives across a co_await.
    struct Exported {
        MaybeError error;
        std::optional<double> duration; // as the trimmed file states it
    };
    QFuture<Exported> exporting = FilePool::run([url, temporary, start, end]() -> Exported {
        try {
            MediaEdit::trim(url, temporary, start, end);
            return {std::nullopt, MediaInfo::duration(temporary)};
        } catch (const Error& error) {
            return {error, std::nullopt};
        }
    });
    const auto [exportError, exportedDuration] = co_await exporting;
    if (exportError) {
        removeQuietly(temporary);
        throw *exportError;
    }
    if (!self) {
        removeQuietly(temporary);
        co_return;
    }

    // The untrimmed video goes to the trash and the trimmed one takes its place; if that second
    // step fails, the untrimmed video comes back.
    std::filesystem::path trashed;
    try {
        trashed = Workspace::recycle(url);
    } catch (const Error&) {
        removeQuietly(temporary);
        throw;
    }
    if (const int error = moveNoReplace(temporary, url); error != 0) {
        try {
            Workspace::restore(trashed, url);
        } catch (const Error&) {
            // The original stays in the trash, where the user can still find it.
        }
        removeQuietly(temporary);
        throw fileError(error, "No se ha podido guardar el video recortado.");
    }

    const std::string name = fileName(url);
    const Meta old = meta_.contains(name) ? meta_.at(name) : Meta{};
    Meta trimmed;
    // The cut falls on whole frames and sound blocks: the file states its own length.
    trimmed.duration = Sidecar::clampSeconds(exportedDuration.value_or(end - start));
    trimmed.driveLink = old.driveLink;
    if (old.titles) {
        trimmed.titles = QStringList();
    }
    for (size_t index = 0; index < old.markers.size(); ++index) {
        const double marker = old.markers[index];
        if (marker < start || marker > end) {
            continue;
        }
        trimmed.markers.push_back(Sidecar::clampSeconds(marker - start));
        if (old.titles && index < static_cast<size_t>(old.titles->size())) {
            trimmed.titles->append(old.titles->at(static_cast<qsizetype>(index)));
        }
    }
    meta_[name] = std::move(trimmed);
    saveMeta();

    ClassFolders::followTrim(url, start, end);

    auto frames = thumbnails.get();
    frames.erase(url);
    thumbnails = std::move(frames);
    loadingThumbs_.erase(url);
    reload();
}

void Library::reveal(const std::filesystem::path& url) {
    Workspace::reveal(url);
}

void Library::copyToPasteboard(const std::filesystem::path& url) {
    Pasteboard::setFiles({url});
}

void Library::openFolder() {
    Workspace::open(folder_);
}

} // namespace zelvo
