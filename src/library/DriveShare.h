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
#include <thread>
#include <variant>
#include <vector>

namespace zelvo {

class Library;

// Shares a recording through the user's Google Drive sync folder: copies the video into My Drive /
// "Zelvo Studio", waits until the sync tool marks the copy with its Drive item id (an extended
// attribute), then stores the file's web link with the recording and puts it on the clipboard.
// The program itself never talks to the network.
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
    // The sync tool gave no id; the user copies the link by hand from the copy.
    struct Manual {
        std::filesystem::path copy;
        bool operator==(const Manual&) const = default;
    };
    // Sharing did not start, or the copy failed.
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    // The video is being copied into the Drive folder.
    struct Copying {
        bool operator==(const Copying&) const = default;
    };
    using Status = std::variant<Uploading, Ready, Manual, Failed, Copying>;

    // What the service uses of the desktop and of time. systemEnvironment() is the real one; tests
    // build their own. The clock and the sleep are called on the background threads.
    struct Environment {
        std::filesystem::path home;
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

    // The Drive sync tool on Linux: a known sync program on the PATH, or one of the Drive roots.
    static bool isInstalled();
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
    // source's name in folder, numbered "Clase 3 (2).mp4", "Clase 3 (3).mp4" … while taken.
    static std::filesystem::path copyTarget(const std::filesystem::path& folder, const std::filesystem::path& source);

    // My Drive / folderName(); nothing without My Drive.
    std::optional<std::filesystem::path> folderURL() const;
    // Replaces the clipboard by the text alone.
    void copy(const QString& text);
    // Starts sharing the recording, or puts its stored link on the clipboard. Returns at once.
    void share(const Recording& recording);
    // Opens the program's Drive folder on the web, or My Drive when its id is not known.
    void openFolderInDrive();

private:
    void setStatus(const std::filesystem::path& url, Status value);
    void run(std::filesystem::path folder, std::filesystem::path source);
    void waitForID(const std::filesystem::path& source, const std::filesystem::path& target);
    // Runs the step on the GUI thread and returns once it has run (or the service is going away).
    void onMain(std::function<void()> step);
    Library& library() const;

    Environment env_;
    std::mutex threadsMutex_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
};

} // namespace zelvo
