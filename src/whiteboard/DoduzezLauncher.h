#pragma once

#include "platform/core/Published.h"
#include "platform/desktop/PortOwner.h"
#include "platform/geometry/Screens.h"

#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QProcess;

namespace zelvo {

// Starts the whiteboard server ("Zelvo Doduzez", a Node.js script among the resources) on demand,
// waits until it answers, opens the board in a browser app window and stops the server at quit.
// The board opens only with its access key, which the launcher hands to the server in its environment
// and puts in the address of every window it opens. The server ends with the program, also when the
// program is killed: it dies with its parent and ends when its standard input, a pipe from here, closes.
// Every wait of a start ends when the program quits or the launcher goes, so no coroutine of the launcher's
// (nor one awaiting it) is left suspended at exit.
// GUI thread: every member, and the coroutines between their awaits.
class DoduzezLauncher : public ObservableObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { failed, stopped, starting, running };
        Kind kind = Kind::stopped;
        // The Spanish text shown to the user; failed only.
        QString message;

        static State failed(QString message) { return {Kind::failed, std::move(message)}; }
        static State stopped() { return {Kind::stopped, {}}; }
        static State starting() { return {Kind::starting, {}}; }
        static State running() { return {Kind::running, {}}; }
        friend bool operator==(const State&, const State&) = default;
    };

    // Where the launcher looks and what it runs. The shared launcher uses the program's own; tests
    // point it at folders and ports of their own.
    struct Options {
        // The "doduzez" folder of the resources; none when the program has no resource folder.
        std::optional<std::filesystem::path> resources;
        std::filesystem::path logFile;
        std::filesystem::path libraryFolder;
        int port = 5180;
        // The board's access key; when it is not one the launcher would make, the first start makes one
        // and keeps it (saveKey).
        QString accessKey;
        // Keeps a renewed key with the settings.
        std::function<void(const QString& key)> saveKey;
        std::chrono::milliseconds pause{250};
        // The runtime to run the script with, or none.
        std::function<std::optional<std::filesystem::path>()> findNode;
        // Opens the board for a screen (a browser app window).
        std::function<void(const QUrl& url, const Screen& screen)> openWindow;
        // Who listens on the port (PortOwner::listeners); read on the task pool, as the socket tables can
        // take a while to read.
        std::function<std::optional<std::vector<uint32_t>>(int port)> portListeners = PortOwner::listeners;
        static Options system();
    };

    static constexpr int defaultPort = 5180;
    static constexpr int probes = 60;
    // Settings: the board's port and its access key.
    static inline const QString portKey = QStringLiteral("doduzez.puerto");
    static inline const QString accessKeyKey = QStringLiteral("doduzez.clave");

    // A fresh random access key: 20 characters of an alphabet without look-alikes (100 bits).
    static QString newAccessKey();
    // True for a key the launcher would make.
    static bool isAccessKey(const QString& key);

    static DoduzezLauncher& shared();
    explicit DoduzezLauncher(Options options);
    ~DoduzezLauncher() override;

    Published<State> state{State::stopped(), this};

    // http://127.0.0.1:<port>, without a trailing slash.
    QString url() const;
    // A board page: url() with the query ("desde=app", "vista=espejo") and the access key.
    QUrl pageUrl(const QString& query) const;
    int port() const { return options_.port; }
    const QString& accessKey() const { return options_.accessKey; }
    // Makes a new access key and keeps it; a server of ours ends, so whoever held the old key is out.
    // Windows then load their pages anew with the new key (accessKeyChanged).
    void renewAccessKey();
    // The resources hold "server.mjs". Read afresh on every call.
    bool isAvailable() const;
    // Makes sure the server runs, then opens the board, or shows why it could not.
    void open();
    // True once the server answers; starts it when needed. Several callers share one start. False at once
    // when the program quits or the launcher goes meanwhile.
    QCoro::Task<bool> ensureServer();
    // Looks for the runtime on the task pool now, so that a later start finds it without waiting.
    void lookUpRuntime();
    // Asks the server process to end, without waiting for it.
    void stop();
    bool hasProcess() const;

    static std::filesystem::path serverScript();

    // The runtime lookup: the first candidate whose "-v" says major version 20 or later.
    struct NodeSearch {
        std::optional<std::filesystem::path> resources; // the program's resource folder
        std::filesystem::path home;
        // Where a system-wide runtime usually lives, tried after the resources.
        std::vector<std::filesystem::path> systemPaths{"/usr/local/bin/node", "/usr/bin/node"};
        // The path a login shell reports for "node"; none when it has none.
        std::function<std::optional<QString>()> shellNode;
    };
    static std::optional<std::filesystem::path> findNode();
    static std::optional<std::filesystem::path> findNode(const NodeSearch& search);
    // The candidates in the order they are tried.
    static std::vector<std::filesystem::path> nodeCandidates(const NodeSearch& search);
    // The major version of a "-v" answer ("v20.11.1" → 20); none when it does not read.
    static std::optional<int> majorVersion(const QString& answer);
    // Runs a short command: its trimmed standard output, none when it fails, exits non-zero or is
    // not UTF-8.
    static std::optional<QString> run(const QString& program, const QStringList& arguments);

    // The browser arguments that cover a screen's usable area with the board.
    static QStringList browserArguments(const QUrl& url, const Screen& screen, const std::vector<Screen>& screens);
    static void openWindow(const QUrl& url, const Screen& screen);
    // A page of the user's own ("zelvo-doduzez.html" in the runtime folder, readable only by the user)
    // that goes on to `url`: what the browser is given, so the access key never shows among its
    // arguments, which every user of the machine can read. `url` itself when there is no such folder.
    static QUrl forwardingPage(const QUrl& url);

signals:
    void accessKeyChanged();
    // The program quits or the launcher goes: every wait of a start ends now.
    void ending(QPrivateSignal);

private:
    // A wait of a start for one signal of an object the launcher owns, ended early by ending().
    template <typename Sender, typename Signal>
    class Until;
    template <typename Sender, typename Signal>
    Until<Sender, Signal> until(const Sender* source, Signal signal);
    // Ends every wait of a start, once; the launcher starts nothing afterwards.
    void end();
    // A pause between probes; false when the launcher ended meanwhile.
    QCoro::Task<bool> pause();
    // What answers on the port: nothing, this user's board that takes our key, or something else.
    enum class Answer { none, ours, other };
    QCoro::Task<Answer> probe();
    // The runtime lookup on the task pool; its result is kept when it found one.
    QFuture<std::optional<std::filesystem::path>> runtime();
    // Launches the server with the runtime found; throws zelvo::Error with the text for failed.
    void start(const std::optional<std::filesystem::path>& node);
    bool fail(const QString& message);
    // A server process of ours that was asked to end is still running.
    bool hasEndingProcess() const;
    void release(QProcess* process);

    Options options_;
    QPointer<QProcess> process_;
    QNetworkAccessManager* network_;
    std::optional<QFuture<std::optional<std::filesystem::path>>> runtime_;
    bool ended_ = false;
};

} // namespace zelvo
