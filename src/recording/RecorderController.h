#pragma once

#include "classkit/Chapter.h"
#include "classkit/RecorderServices.h"
#include "platform/core/Error.h"
#include "platform/capture/ContentFilter.h"
#include "platform/capture/ShareableContent.h"
#include "platform/core/Published.h"
#include "platform/desktop/PowerSource.h"
#include "platform/geometry/Screens.h"
#include "platform/input/InputMonitor.h"
#include "recording/ZoomProcessor.h"
#include "settings/Prefs.h"
#include "settings/RecorderLink.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zelvo {

class Library;
class RecordingJournal;
class ScreenRecorder;
class SerialQueue;

// The recording hub: the state of the one recording that can exist at a time, the set-up preview
// before it, and the live commands while it runs. Windows observe its published values and call its
// operations; it drives the capture pipeline and the windows of a recording.
//
// Lives on the GUI thread: every member is called there, and the asynchronous sequences (start, save,
// discard, preview refresh) run there between their awaits. Capture callbacks hop to the GUI thread
// before they read any state.
class RecorderController : public ObservableObject, public RecorderServices, public RecorderLink {
    Q_OBJECT
public:
    using State = RecorderLink::State;
    using Scene = RecorderLink::Scene;
    using RecorderLink::allScenes;
    using RecorderLink::sceneFromRaw;
    using RecorderLink::symbol;
    using RecorderLink::title;

    // What the coordinator reads from and shows to the outside world. The default environment uses the
    // desktop, the recordings store and the real capture; tests replace parts of it.
    struct Environment {
        // Monotonic seconds for the recorded time, the toasts and the zoom rest.
        std::function<double()> clock;
        std::function<std::vector<Screen>()> screens;
        // A question with the action first (destructive) and "Cancelar"; true for the action.
        std::function<bool(const QString& title, const QString& message, const QString& action)> confirm;
        // A failure message with one button.
        std::function<void(const QString& title, const QString& informative)> showFailure;
        // An alert with the given buttons; the index of the chosen one, -1 for none.
        std::function<int(const QString& title, const QString& informative, const QStringList& buttons)> runAlert;
        // Opens the desktop's settings where screen capture is granted.
        std::function<void()> openScreenSettings;
        // Blocking: whether this session can capture the screen. Called on the task pool.
        std::function<bool()> screenPreflight;
        std::function<std::optional<uint64_t>(const std::filesystem::path&)> freeBytes;
        std::function<std::vector<Battery>()> batteries;
        std::function<Library&()> library;
        std::function<void(std::optional<std::filesystem::path> focus)> showLibrary;
        std::function<void()> hideLibrary;
        std::function<std::shared_ptr<ScreenRecorder>()> makeRecorder;
        // The composited windows in overlay-key order: camera bubble, second bubble, phone window.
        std::function<std::vector<ZoomProcessor::BubbleInfo>()> windowInfos;
        std::function<void(const Screen& screen, std::optional<Rect> current, const QString& prompt,
                           std::function<void(std::optional<Rect>)> completion)>
            pickRegion;
        std::function<std::shared_ptr<InputMonitor>()> input;
        // Whether the whiteboard can be shown over a recording; unset reads as no.
        std::function<bool()> boardAvailable;
        // Whether the next recording's recorder is made while idle, its file writer's encoders opened
        // before the start (the program does; tests choose).
        bool recorderAhead = false;

        static Environment system();
    };

    // The program's one coordinator, made on first use and never released. It registers itself with
    // the class kit and the set-up panel.
    static RecorderController& shared();
    // What "Abrir Ajustes" of the screen-capture alert opens; installed by the application shell.
    static void setScreenSettingsOpener(std::function<void()> opener);

    RecorderController(Environment environment, Prefs& prefs);
    ~RecorderController() override;
    RecorderController(const RecorderController&) = delete;
    RecorderController& operator=(const RecorderController&) = delete;

    Published<State> state{State::idle, this};
    // Recorded seconds, pauses excluded.
    Published<double> elapsed{0.0, this};
    // The control bar's toast.
    Published<std::optional<QString>> flash{std::nullopt, this};
    Published<bool> zoomOn{false, this};
    Published<bool> regionOn{false, this};
    Published<double> zoomLevelNow{2.0, this};
    Published<bool> zoomFollowing{true, this};
    Published<bool> spotlightOn{false, this};
    Published<bool> presenterOn{false, this};
    Published<Scene> scene{Scene::screen, this};

    // The display chosen at start; none outside a recording.
    std::optional<Screen> recordingScreen;

    bool isActive() const override;

    // The coordinator as the windows below it see it.
    ObservableObject& observable() override { return *this; }
    State currentState() const override { return state; }
    double elapsedSeconds() const override { return elapsed; }
    std::optional<QString> currentFlash() const override { return flash; }
    bool isZoomOn() const override { return zoomOn; }
    bool isRegionOn() const override { return regionOn; }
    bool isZoomFollowing() const override { return zoomFollowing; }
    bool isSpotlightOn() const override { return spotlightOn; }
    double currentZoomLevel() const override { return zoomLevelNow; }
    Scene currentScene() const override { return scene; }
    std::optional<Screen> screenOfRecording() const override { return recordingScreen; }

    // Set-up and preview.
    void openSetup() override;
    void closeSetup() override;
    void previewChanged() override;

    // Start, pause, stop. start() never reports a failure to its caller: it shows it.
    QCoro::Task<> start() override;
    void toggleFromHotkey();
    void togglePause() override;
    void stop() override;
    void cancel() override;
    void restart() override;
    // A start still preparing ends at its next step instead of recording (the session is ending).
    void cancelStart();

    // Markers, chapters, scenes and the tools of a running recording.
    void addMarker() override;
    void addChapter(const QString& title, const std::optional<QString>& location) override;
    void flashMessage(const QString& text) override;
    void setScene(Scene target) override;
    void togglePresenter();
    void toggleBoard() override;
    void toggleDrawing() override;
    void prompterKey();
    void toggleKit() override;

    // Live zoom, region and spotlight.
    void toggleZoom() override;
    void zoomIn() override;
    void zoomOutStep() override;
    void resetZoom() override;
    void toggleZoomFollow() override;
    void zoomToArea() override;
    void toggleSpotlight() override;
    void toggleRegion() override;
    void chooseRegion() override;

    // The disk and battery warning before a start, or none.
    std::optional<QString> preflightWarning();
    std::optional<Screen> targetScreen() const;

    // Width and height truncated to whole numbers, then down to even ones.
    static Size even(Size size);
    static bool isPermissionError(const Error& error);
    // The remembered zoom level for a live level: the nearest half step, within [1.5, 4].
    static double storedLevel(double level);
    // What the teacher reads when a recording ended early and kept its first `seconds`.
    static QString keptMessage(double seconds, const Error& reason);

    // The current recording, for observers and checks.
    const std::vector<double>& markers() const { return markers_; }
    const std::vector<Chapter>& chapters() const { return chapters_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    const std::shared_ptr<ScreenRecorder>& recorder() const { return recorder_; }
    // The recorder made ahead for the next start, if any.
    const std::shared_ptr<ScreenRecorder>& recorderAhead() const { return ahead_; }
    const std::map<int64_t, Size>& overlaySizes() const { return overlaySizes_; }
    // Recorded seconds now: the finished segments plus the running one.
    double recordedTime() const;
    bool isZoomTracking() const;

    // One step of the 30 Hz tracker (public for the benchmark).
    void zoomTick();

private:
    QCoro::Task<> refreshPreview();
    void abort();
    QCoro::Task<> failStart(Error error, bool screenMode, std::shared_ptr<ScreenRecorder> started,
                            std::optional<std::filesystem::path> url);
    // Stops what a start started (on the pool: a recorder whose sound is still starting included, its file
    // made ahead going with its writer), removes its file and returns to idle; false when the coordinator went.
    QCoro::Task<bool> unwindStart(std::shared_ptr<ScreenRecorder> started, std::optional<std::filesystem::path> url);
    // Undoes a cancelled start quietly: stops what was started, removes its file, back to idle.
    QCoro::Task<> abandonStart(std::shared_ptr<ScreenRecorder> started, std::optional<std::filesystem::path> url);
    bool confirm(const QString& title, const QString& message, const QString& ok);
    void screenPermissionAlert();
    // The picture to capture and the output size in pixels; fills overlayWindows_. Throws
    // RecorderError::noSource when the display or the camera window is missing.
    std::pair<ContentFilter, Size> captureFilter(const ShareableContent& content, RecordMode mode,
                                                 const Screen& screen);
    void capturePreparingDied(const ScreenRecorder* recorder, const MaybeError& error);

    void startTicker();
    void tick();
    void checkMicrophone();
    QCoro::Task<> save(std::shared_ptr<ScreenRecorder> recorder, std::filesystem::path url, double duration,
                       std::vector<double> markers, std::vector<Chapter> chapters,
                       std::shared_ptr<RecordingJournal> journal);
    // A saved recording that its writer had to keep outside the recordings folder: its journal goes
    // with it, and the teacher is told once where it is (and, when it ended early, why: `ended`).
    void keepRescued(const std::filesystem::path& video, const std::shared_ptr<RecordingJournal>& journal,
                     const QString& ended);
    void finish(bool keepPreview);
    void discard(bool keepPreview, std::function<void()> then);
    // Pauses while the question is open; on yes, discards the recording asked about, if it still runs.
    void askThenDiscard(const QString& title, const QString& message, const QString& ok, bool keepPreview,
                        std::function<void()> then);
    QCoro::Task<> discardNow(std::shared_ptr<ScreenRecorder> recorder, std::optional<std::filesystem::path> url,
                             bool keepPreview, std::function<void()> then, std::shared_ptr<RecordingJournal> journal);
    void noteInJournal(const Chapter& chapter);

    void showFlash(const QString& text, double seconds);
    void applyScene(Scene target);

    void startZoomTracking(const Screen& screen);
    void stopZoomTracking();
    void zoomGesture(double factor);
    void gestureEvent(const InputEvent& event);
    void setZoom(bool on);
    void setRegion(bool on);
    void applyLevel(double level);
    bool usesScreen() const;
    bool boardAvailable() const { return env_.boardAvailable && env_.boardAvailable(); }
    // Makes the next start's recorder, with its encoders, for the settings as they are now, once the
    // GUI thread is free: while idle or recording, never during a start or a save.
    void queueRecorderAhead();
    static constexpr double recorderAheadDelay = 1.0; // seconds into a recording
    void prepareRecorderAhead();

    Environment env_;
    Prefs& prefs_;

    std::unique_ptr<QTimer> zoomTimer_;
    std::vector<InputMonitor::Token> clickMonitors_;
    std::shared_ptr<InputMonitor> monitor_;
    std::unique_ptr<SerialQueue> clickQueue_;
    double lastActivity_ = 0;
    Point lastMouse_;

    std::shared_ptr<ScreenRecorder> recorder_;
    std::optional<std::filesystem::path> fileURL_;
    std::vector<double> markers_;
    std::vector<Chapter> chapters_;
    // The running recording's notes beside its file, and the queue that writes them.
    std::shared_ptr<RecordingJournal> journal_;
    std::shared_ptr<SerialQueue> journalQueue_;
    double accumulated_ = 0;
    std::optional<double> segmentStart_;
    std::unique_ptr<QTimer> ticker_;
    std::map<int64_t, CaptureWindow> overlayWindows_;
    std::map<int64_t, Size> overlaySizes_;
    std::optional<double> quietSince_;
    std::optional<double> lastMicWarning_;
    // The recording has a microphone track; the silence warning is about that microphone only.
    bool recordsMicrophone_ = false;

    // The capture being started, and the error it stopped with before the recording state.
    const ScreenRecorder* preparing_ = nullptr;
    bool startCancelled_ = false;
    MaybeError preparingFailure_;
    // Why the running capture stopped by itself; told to the teacher once the recording is saved.
    MaybeError stopReason_;
    // Counts preview refreshes, so that only the newest one applies its result.
    uint64_t previewGeneration_ = 0;

    // The next start's recorder, its writer made ahead (ScreenRecorder::preparedShape); a start takes it.
    std::shared_ptr<ScreenRecorder> ahead_;
    bool aheadQueued_ = false;
    // Saves under way; the next recorder waits for them.
    int saving_ = 0;
};

} // namespace zelvo
