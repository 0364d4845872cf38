#pragma once

#include "app/AppMenus.h"
#include "recording/RecorderController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QMediaPlayer;
class QMenuBar;

namespace zelvo {

class AppHotKeys;
class StallWatch;
class StatusItem;

// The application's delegate: brings up the long-lived services at launch, answers a click on the
// program's icon (a second launch), guards every quit and tidies up before the program ends. Made once
// by main() and kept for the whole process. Lives on the GUI thread.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How a quit request is answered in a recorder state.
    enum class QuitAnswer {
        now,       // idle, set-up, preparing
        refuse,    // recording or paused: "Estás grabando"
        afterSave, // saving: the program ends once the file is saved
    };
    static QuitAnswer quitAnswer(RecorderController::State state);

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence; runs once.
    void applicationDidFinishLaunching();
    // A click on the program's icon, or a second launch: shows the library unless a recording is active.
    bool applicationShouldHandleReopen();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The quit guard for every quit request: quits, refuses with an alert, or quits after the save.
    void requestQuit();
    // Just before the program ends: stops the whiteboard server and closes the library window, so that
    // no media pipeline of its player runs on while the process exits.
    void applicationWillTerminate();
    // The session asks the program to end: a running recording is stopped and saved first.
    void terminateFromSession();

    // The requests of a later launch (see SingleInstance), and what is answered to them.
    void handleRequest(const QString& request);
    QString answer(const QString& request) const;

    // The dark look of every window.
    static void applyDarkAppearance();
    // The toolkit's own texts (standard buttons, the colour and file dialogs, a field's context menu) in
    // Spanish, from the system's Qt translations. Loads them once; false where they are not installed.
    static bool loadToolkitTranslation();
    // The standard About panel with the maker's credit.
    static void showAbout();
    // Hides the program's ordinary windows.
    static void hideApplication();
    // The one short notice that names where damaged stored files were set aside.
    static void showSetAsideNotice(const QString& text);
    // The one short notice that names the files that could not be written whole, and why.
    static void showWriteFailureNotice(const QString& text);

    StatusItem* statusItem() const { return statusItem_.get(); }
    QMenuBar* menuBar() const { return menuBar_.get(); }

private:
    MenuCommands commands();
    void updateStatus();
    void recordingChanged(bool active);
    void stateChanged();
    bool saveInFlight() const;
    void quitWhenSaved();
    void attachMenuBar();
    void quit();
    void startTestTimings();
    void buildAhead(std::size_t part);
    void warmUpBoard(int part);

    std::unique_ptr<StatusItem> statusItem_;
    std::vector<QMetaObject::Connection> subscriptions_;
    std::unique_ptr<QMenuBar> menuBar_;
    std::unique_ptr<AppHotKeys> hotKeys_;
    std::optional<bool> recordingKeysOn_;
    std::unique_ptr<StallWatch> stallWatch_;
    // The idle player that keeps the media framework loaded and its sound server connection open.
    QPointer<QMediaPlayer> mediaKeeper_;
    static constexpr int saveWaitLimitMs = 30000;
    static constexpr int readyAheadDelayMs = 1000;
    static constexpr int mediaFrameworkAfterMs = 500;
    static constexpr int buildAheadStepMs = 100;

    // The file of the last save that was started, until the library holds it.
    std::optional<std::filesystem::path> savingFile_;
    bool waitingForLibrary_ = false;
    bool quitAfterSave_ = false;
    bool terminating_ = false;
};

} // namespace zelvo
