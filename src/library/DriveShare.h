#pragma once

#include "library/Recording.h"
#include "platform/core/Published.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <variant>
#include <vector>

namespace zelvo {

class Library;

// Shares a recording through Google Drive: copies the video into My Drive / "Zelvo Studio", waits for
// the file's Drive id, then stores the file's web link with the recording and puts it on the
// clipboard. Three routes reach Drive on Linux, tried in this order: an rclone remote of type drive
// (rclone copies, and lists the id), a GNOME Online Accounts mount (GVfs names the files on its mount
// after their ids), and a folder kept in sync by a sync program that leaves the id in an extended
// attribute. The program itself never talks to the network.
//
// Lives on the GUI thread: status is written there only, and every call is made there. Each shared
// recording gets one background thread for its copy and its wait; each of its steps is handed to the
// GUI thread, and the thread goes on only after that step has run.
class DriveShare : public ObservableObject {
    Q_OBJECT
public:
    // The copy lies in the Drive folder and the service waits for its id (whole seconds of waiting).
    struct Uploading {
        int64_t seconds = 0;
        bool operator==(const Uploading&) const = default;
    };
    // The link is known and was put on the clipboard.
    struct Ready {
        QString link;
        bool operator==(const Ready&) const = default;
    };
    // The sync tool gave no id; the user copies the link by hand from the copy, on the Drive page that
    // was opened: the program's folder, or My Drive when the folder's id is not known.
    struct Manual {
        std::filesystem::path copy;
        bool folderPage = false;
        bool operator==(const Manual&) const = default;
    };
    // Sharing did not start, or the copy failed.
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    // The video is being copied into the Drive folder; the percentage done when the copy tells it.
    struct Copying {
        std::optional<int> percent;
        bool operator==(const Copying&) const = default;
    };
    using Status = std::variant<Uploading, Ready, Manual, Failed, Copying>;

    // What the service uses of the desktop and of time. systemEnvironment() is the real one; tests
    // build their own. The clock and the sleep are called on the background threads.
    struct Environment {
        std::filesystem::path home;
        // Where GVfs mounts its file systems ($XDG_RUNTIME_DIR/gvfs).
        std::filesystem::path gvfsMounts;
        // The rclone program, or empty without one.
        std::function<QString()> rclone;
        // The name that GVfs shows for an entry of its mount (its title), empty when unknown.
        std::function<QString(const std::filesystem::path&)> displayName;
        std::function<bool()> isInstalled;
        std::function<void()> openDriveApp;
        std::function<void(const QUrl&)> openURL;
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<void(const QString&)> setPasteboard;
        // Where links are stored; Library::shared() when null.
        Library* library = nullptr;
        std::function<double()> clock;
        // Sleeps the seconds or until woken; the wait goes on either way.
        std::function<void(double, const std::function<bool()>& woken)> sleep;
    };
    static Environment systemEnvironment();

    static DriveShare& shared();
    explicit DriveShare(Environment environment, QObject* parent = nullptr);
    // Wakes and waits for the background threads of this instance (the shared one lives on).
    ~DriveShare() override;

    // The sharing state of each recording shared in this run, by recording URL.
    Published<std::map<std::filesystem::path, Status>> status{{}, this};
    std::optional<Status> statusOf(const std::filesystem::path& url) const;

    static constexpr const char* webHost = "drive.google.com";
    static constexpr double pollSeconds = 2.0;
    static constexpr int64_t bareWaitSeconds = 46;
    static constexpr double longestWaitSeconds = 1800.0;
    static constexpr int shortestID = 20;

    // A way to Drive on this desktop: rclone with a drive remote, a GVfs Google mount, a known sync
    // program on the PATH, or one of the Drive roots.
    static bool isInstalled();
    // The first rclone remote of type drive ("gdrive"), asked of `rclone listremotes --long`.
    static std::optional<QString> rcloneRemote(const QString& rclone);
    // The Google Drive mounts of GVfs ("google-drive:host=gmail.com,user=ana").
    static std::vector<std::filesystem::path> gvfsDrives(const std::filesystem::path& gvfsMounts);
    // True for a text that has the shape of a Drive id.
    static bool isDriveID(const QString& text);
    // The id that `rclone lsjson` gives for a name in its JSON listing.
    static std::optional<QString> listedID(const QByteArray& lsjson, const QString& name);
    // What a failed rclone run says: its last line without rclone's date, time and level.
    static QString rcloneFailure(const QByteArray& output);
    // The last percentage in rclone's progress lines ("…, 42%, …").
    static std::optional<int> progressPercent(const QByteArray& output);
    // The folders that may hold a Drive, tried in this order: each account folder of the account
    // parents, then the fixed roots (whether they exist or not).
    static std::vector<std::filesystem::path> driveRoots(const std::filesystem::path& home);
    // The local My Drive folder, looked up anew at each call.
    static std::optional<std::filesystem::path> myDrive(const std::filesystem::path& home);
    // The Drive item id that the sync tool keeps in an extended attribute of the file.
    static std::optional<QString> driveID(const std::filesystem::path& url);
    static QString fileLink(const QString& id);
    static QString folderLink(const QString& id);
    // "Zelvo Studio".
    static QString folderName();
    // source's name, numbered "Clase 3 (2).mp4", "Clase 3 (3).mp4" … while taken.
    static std::string numberedName(const std::filesystem::path& source,
                                    const std::function<bool(const std::string&)>& taken);
    // source's name in folder, numbered while a file of that name is there.
    static std::filesystem::path copyTarget(const std::filesystem::path& folder, const std::filesystem::path& source);

    // My Drive / folderName() on a mount or a synced folder; nothing without one.
    std::optional<std::filesystem::path> folderURL() const;
    // My Drive on a GVfs mount (its entry titled as My Drive, or else the mount itself) or in a
    // synced folder.
    std::optional<std::filesystem::path> localMyDrive() const;
    // Replaces the clipboard by the text alone.
    void copy(const QString& text);
    // Starts sharing the recording, or puts its stored link on the clipboard. Returns at once.
    void share(const Recording& recording);
    // Opens the program's Drive folder on the web, or My Drive when its id is not known; true for the folder.
    bool openFolderInDrive();

    // The texts of the failures before a copy.
    static QString noDriveText();
    static QString signInText();

private:
    // How the copy reached Drive and how its id is read.
    struct Route {
        enum Kind { rclone, mount, synced } kind;
        QString program;                // rclone
        QString remote;                 // rclone: "gdrive"
        std::filesystem::path folder;   // mount and synced: My Drive / "Zelvo Studio"
    };
    // What one look for the id found: the id, and whether Drive's side has touched the copy at all.
    struct Probe {
        std::optional<QString> id;
        bool touched = false;
    };
    std::optional<Route> findRoute() const;
    void setStatus(const std::filesystem::path& url, Status value);
    void run(Route route, std::filesystem::path source);
    // Copies through rclone under the next free name; the remote path, or the error text.
    std::variant<QString, QString> copyWithRclone(const Route& route, const std::filesystem::path& source);
    void waitForID(const std::filesystem::path& source, const std::filesystem::path& target,
                   const std::function<Probe()>& probe);
    // The id GVfs gives to the copy: a new entry of its folder, named as an id, whose title is the copy's.
    std::optional<QString> mountID(const std::filesystem::path& target, const std::set<std::string>& before) const;
    // Runs the step on the GUI thread and returns once it has run (or the service is going away).
    void onMain(std::function<void()> step);
    Library& library() const;

    Environment env_;
    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
};

} // namespace zelvo
