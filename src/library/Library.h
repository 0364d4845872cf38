#pragma once

#include "library/Recording.h"
#include "library/Sidecar.h"
#include "platform/core/Published.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace zelvo {

// The recordings store: the videos of the recordings folder as rows, their sidecar of durations,
// markers and Drive links, and their poster frames. Lives on the GUI thread; every member is called
// there. Listings, durations, poster frames and trims are worked out on the file pool and land back
// here; a listing or read that does not answer in time counts as an empty folder or an unreadable file.
class Library : public ObservableObject {
    Q_OBJECT
public:
    using Meta = LibraryMeta;

    // The store of the user's recordings folder, made on first use and kept for the whole run.
    static Library& shared();

    // A store on another folder (tests, benchmarks): creates the folder, reads its sidecar, lists it
    // and watches it.
    explicit Library(std::filesystem::path folder, QObject* parent = nullptr);
    ~Library() override;

    // The rows, newest first.
    Published<std::vector<Recording>> items{{}, this};
    // Poster frames by recording URL.
    Published<std::map<std::filesystem::path, QImage>> thumbnails{{}, this};
    // The recording the library window is to open next.
    Published<std::optional<std::filesystem::path>> focus{std::nullopt, this};

    const std::filesystem::path& folder() const { return folder_; }
    const LibraryMetaMap& meta() const { return meta_; }
    bool isLoadingThumbnail(const std::filesystem::path& url) const { return loadingThumbs_.contains(url); }

    // Lists the folder again and republishes items.
    void reload();

    // Where the next recording is to be written: "Grabación 7 mar 2026 a las 09.05.mp4", with " (2)",
    // " (3)" … while the name is taken: while a video, journal or class folder of that name lies in the
    // recordings folder or a rescue folder, or the sidecar has an entry for it. Creates the folder again
    // if it has gone.
    std::filesystem::path newRecordingURL();
    // Where a recording is kept whose folder went or turned read-only while it was recorded, first that
    // takes it: "Zelvo Studio (rescatadas)" beside the recordings folder, then in the home folder.
    std::vector<std::filesystem::path> rescueFolders() const;
    static QString recordingBaseName(const QDateTime& when);

    // Files a finished recording and focuses it.
    void add(const std::filesystem::path& url, double duration, const std::vector<double>& markers,
             const QStringList& titles);
    void setDriveLink(const QString& link, const std::filesystem::path& url);
    // Renames the video (the class folder follows) and returns where it now lies. Throws zelvo::Error
    // when the name is taken or not usable, or the file cannot be moved; nothing has changed then.
    std::filesystem::path rename(const Recording& recording, const QString& name);
    // Moves the video and its class folder to the trash. Throws zelvo::Error when the video cannot be
    // moved; nothing has changed then.
    void trash(const Recording& recording);
    // Keeps [start, end] seconds of the video, markers and chapters shifted to the new start. All or
    // nothing: on any failure the original is in place and no temporary file is left. Throws
    // zelvo::Error.
    QCoro::Task<> trim(Recording recording, double start, double end);

    void reveal(const std::filesystem::path& url);
    void copyToPasteboard(const std::filesystem::path& url);
    void openFolder();

    // Error codes of the domain "ZelvoStudio".
    static constexpr const char* errorDomain = "ZelvoStudio";
    enum ErrorCode { nameTaken = 1, spanTooShort = 2, nameHidden = 3, nameInvalid = 4, nameTooLong = 5 };

private:
    void readMeta();
    void saveMeta();
    // Saves shortly, so that a run of learned durations writes the sidecar once.
    void scheduleSaveMeta();
    void watchFolder();
    void folderChanged();
    void namesListed(std::map<std::string, uint64_t> names);
    // Lists again when a video's size has changed since the last listing (a file copied or written
    // in place).
    void sizesSettled();
    void watchFiles(const std::vector<Recording>& rows);
    void loadThumbnail(const Recording& recording);
    void loadDuration(const Recording& recording);
    void publishRow(const std::filesystem::path& url, const std::function<void(Recording&)>& change);
    Meta& metaEntry(const std::string& name);

    std::filesystem::path folder_;
    LibraryMetaMap meta_;
    std::set<std::filesystem::path> loadingThumbs_;
    // Files read without a picture: empty, cut short or not a video.
    std::set<std::filesystem::path> unreadable_;
    QFileSystemWatcher* watcher_ = nullptr;
    std::map<std::string, uint64_t> listedNames_;
    std::map<std::string, int64_t> listedSizes_;
    QTimer* settleTimer_ = nullptr;
    bool reloadPending_ = false;
    uint64_t folderListings_ = 0; // the newest listing of the folder's names is the one applied
    bool savePending_ = false;
};

} // namespace zelvo
