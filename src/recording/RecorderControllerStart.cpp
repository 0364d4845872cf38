#include "recording/RecorderController.h"

#include "cameras/BubbleController.h"
#include "cameras/CameraManager.h"
#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "library/Library.h"
#include "platform/capture/CaptureError.h"
#include "platform/core/HookLog.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"
#include "platform/core/TaskPool.h"
#include "platform/desktop/FloatingPanel.h"
#include "presenter/ControlBar.h"
#include "presenter/Countdown.h"
#include "presenter/PointerBubble.h"
#include "presenter/PresenterWindow.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/SpotlightOverlay.h"
#include "presenter/Teleprompter.h"
#include "recording/RecorderError.h"
#include "recording/RecordingJournal.h"
#include "recording/ScreenRecorder.h"
#include "settings/Devices.h"
#include "settings/DiagLog.h"
#include "setup/SetupPanel.h"
#include "whiteboard/DoduzezLauncher.h"
#include "whiteboard/DoduzezWindow.h"

#include <QCoroFuture>
#include <QPromise>

#include <unistd.h>

#include <functional>
#include <vector>

namespace zelvo {

namespace {

// A future that finishes on the GUI thread after the delay.
QFuture<void> afterDelay(double seconds) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    MainQueue::after(seconds, [promise] { promise->finish(); });
    return future;
}

QFuture<void> countdownOn(const Screen& screen) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    Countdown::run(screen, [promise] { promise->finish(); });
    return future;
}

Error asError(const std::exception& exception) {
    if (const auto* error = dynamic_cast<const Error*>(&exception)) {
        return *error;
    }
    return CaptureError::startFailed(exception.what());
}

QString describe(const Error& error) {
    return QString::fromStdString(error.localizedDescription());
}

} // namespace

QCoro::Task<> RecorderController::start() {
    QPointer<RecorderController> self(this);
    if (state != State::idle && state != State::setup) {
        co_return;
    }
    if (const std::optional<QString> warning = preflightWarning()) {
        if (!confirm(QStringLiteral("Antes de grabar"), *warning + QStringLiteral("\n\n¿Quieres grabar igual?"),
                     QStringLiteral("Grabar igual"))) {
            co_return;
        }
        // The question ran its own event loop; another start may have begun meanwhile.
        if (state != State::idle && state != State::setup) {
            co_return;
        }
    }

    state = State::preparing;
    startCancelled_ = false;
    SetupPanel::shared().hide();
    // The screen's permission is asked while the previews are applied: both mostly wait on other threads.
    std::optional<std::pair<QFuture<ShareableContent>, QFuture<bool>>> asking;
    if (zelvo::usesScreen(prefs_.mode)) {
        asking.emplace(ShareableContent::fetch(), runOnPool(env_.screenPreflight));
    }
    co_await refreshPreview();
    if (!self) {
        co_return;
    }
    HookLog::note("vista previa lista");
    if (startCancelled_) {
        co_await abandonStart(nullptr, std::nullopt);
        co_return;
    }
    const RecordMode mode = prefs_.mode;
    const bool screenMode = zelvo::usesScreen(mode);

    if (screenMode) {
        MaybeError refused;
        if (!asking) {
            asking.emplace(ShareableContent::fetch(), runOnPool(env_.screenPreflight));
        }
        QFuture<ShareableContent> probing = asking->first;
        try {
            co_await probing;
        } catch (const std::exception& exception) {
            refused = asError(exception);
        }
        if (!self) {
            co_return;
        }
        QFuture<bool> preflighting = asking->second;
        const bool preflight = co_await preflighting;
        if (!self) {
            co_return;
        }
        if (startCancelled_) {
            co_await abandonStart(nullptr, std::nullopt);
            co_return;
        }
        const QString preflightText = preflight ? QStringLiteral("true") : QStringLiteral("false");
        if (refused) {
            DiagLog::write(QStringLiteral("SCShareableContent falló: ") + QString::fromStdString(refused->logText()) +
                           QStringLiteral(" preflight=") + preflightText);
            abort();
            if (isPermissionError(*refused)) {
                screenPermissionAlert();
            } else {
                env_.showFailure(QStringLiteral("No se pudo acceder a la pantalla"), describe(*refused));
            }
            co_return;
        }
        DiagLog::write(QStringLiteral("permiso pantalla OK (preflight=") + preflightText + QStringLiteral(")"));
        HookLog::note("permiso comprobado");
    }

    if (mode == RecordMode::cam && !CameraManager::shared().hasVideo) {
        abort();
        env_.showFailure(QStringLiteral("Activa una cámara"),
                         QStringLiteral("El modo Cámara necesita una cámara conectada y con permiso."));
        openSetup();
        co_return;
    }

    const std::optional<Screen> target = targetScreen();
    if (!target) {
        abort();
        env_.showFailure(QStringLiteral("No se pudo empezar a grabar"), QStringLiteral("No se encontró la pantalla."));
        env_.showLibrary(std::nullopt);
        co_return;
    }
    const Screen screen = *target;
    recordingScreen = screen;

    const bool board = screenMode && boardAvailable();
    if (board) {
        DoduzezLauncher::shared().ensureServer(); // runs beside the start, never awaited
    }
    env_.hideLibrary();
    if (screenMode) {
        BubbleController::shared().keep(screen);
        SecondBubbleController::shared().keep(screen);
        PhoneWindowController::shared().keep(screen);
    } else {
        BubbleController::shared().enterCameraOnly(screen);
    }
    if (prefs_.countdown) {
        QFuture<void> counting = countdownOn(screen);
        co_await counting;
        if (!self) {
            co_return;
        }
        if (startCancelled_) {
            co_await abandonStart(nullptr, std::nullopt);
            co_return;
        }
    }
    std::optional<std::string> microphoneID;
    if (prefs_.micID.get() != QStringLiteral("none")) {
        if (const std::optional<CaptureDevice> mic = Devices::microphone(prefs_.micID)) {
            microphoneID = mic->uniqueID.toStdString();
        }
    }

    const bool systemSound = prefs_.systemAudio && screenMode;
    // The recorder made ahead, whose writer is taken when the settings still fit.
    std::shared_ptr<ScreenRecorder> recorder = ahead_ ? std::exchange(ahead_, nullptr) : env_.makeRecorder();
    const ScreenRecorder* identity = recorder.get();
    preparing_ = identity;
    preparingFailure_.reset();
    recorder->onStop = [self, identity](const MaybeError& error) {
        MainQueue::async([self, identity, error] {
            if (!self) {
                return;
            }
            if (self->isActive() && self->recorder_.get() == identity) {
                if (error) {
                    DiagLog::write("grabación detenida: " + error->logText());
                    // A failing writer explains itself when the file is saved; a capture that ended
                    // on its own (sound server, display, window gone) is told here.
                    if (error->domain() == CaptureError::domain) {
                        self->stopReason_ = error;
                    }
                }
                self->stop();
            } else {
                self->capturePreparingDied(identity, error);
            }
        });
    };
    const std::filesystem::path url = env_.library().newRecordingURL();
    recorder->setRescueFolders(env_.library().rescueFolders());
    const int fps = prefs_.fps60 ? 60 : 30;

    // The windows the capture must see listed are ordered in, still transparent, before the content read.
    // Each one waits on the X server as it appears (the toolkit's map waits for the server's answer), and the
    // event loop paints it: each goes up on a turn of its own, so no turn of the GUI thread holds several.
    std::vector<std::function<void()>> announcements{[screen] { ControlBar::show(screen); }};
    if (screenMode) {
        announcements.emplace_back([screen] { ScreenDrawing::prepare(screen); });
    }
    announcements.emplace_back([] { BubbleController::shared().prepareControlsForCapture(); });
    if (board) {
        announcements.emplace_back([screen] { DoduzezWindow::shared().prepare(screen); });
    }
    if (screenMode) {
        announcements.emplace_back([screen] { SpotlightOverlay::prepare(screen); });
    }
    if (mode == RecordMode::screenCam) {
        announcements.emplace_back([screen] { PresenterWindow::prepare(screen); });
    }
    if (screenMode) {
        announcements.emplace_back([] { PhoneWindowController::shared().prepareForCapture(); });
    }
    // The kit panel and the teleprompter's card go up before the capture starts too: a window mapped while
    // the first frames are taken could reach them before the capture has learnt that it is ours.
    if (!ClassKit::shared().items->empty()) {
        announcements.emplace_back([] { KitPanel::shared().show(); });
    }
    if (prefs_.prompterOn && Teleprompter::shared().hasScript()) {
        announcements.emplace_back([screen] { Teleprompter::shared().show(screen); });
    }
    {
        // Their order among the program's panels is checked once, after the last.
        const FloatingPanel::StackingHold holding;
        for (std::size_t i = 0; i < announcements.size(); ++i) {
            if (i > 0) {
                QFuture<void> passing = afterDelay(0);
                co_await passing;
                if (!self) {
                    co_return;
                }
            }
            announcements[i]();
        }
    }
    HookLog::note("ventanas anunciadas");
    // The sound and the file's writer start during the pause, the writer for the picture the display gives
    // (made again should the capture differ): the sound server's connection and the encoder's set-up would
    // take the cores from the X server and the window manager while they map the windows above, and every
    // map waits on them. The first sound still comes well before the pause ends.
    recorder->startSound(systemSound, microphoneID); // a failure is start's own, below
    if (screenMode) {
        recorder->prepareWriter(even(size(prefs_.videoQuality, screen.frame.size, screen.scale)), fps, url);
    }
    QFuture<void> settling = afterDelay(0.25);
    co_await settling;
    if (!self) {
        co_return;
    }
    if (startCancelled_) {
        co_await abandonStart(recorder, std::nullopt);
        co_return;
    }

    MaybeError failure;
    ShareableContent content;
    QFuture<ShareableContent> reading = ShareableContent::fetch();
    try {
        content = co_await reading;
    } catch (const std::exception& exception) {
        failure = asError(exception);
    }
    if (!self) {
        co_return;
    }
    std::optional<std::pair<ContentFilter, Size>> picture;
    if (!failure) {
        try {
            picture = captureFilter(content, mode, screen);
        } catch (const Error& error) {
            failure = error;
        }
    }
    if (failure) {
        co_await failStart(*failure, screenMode, recorder, std::nullopt);
        co_return;
    }
    if (startCancelled_) {
        co_await abandonStart(recorder, std::nullopt);
        co_return;
    }

    HookLog::note("contenido leido");
    ScreenDrawing::parkPrepared();
    BubbleController::shared().parkControls();
    DoduzezWindow::shared().park();
    SpotlightOverlay::park();
    PresenterWindow::park();
    PhoneWindowController::shared().park();

    HookLog::note("captura pedida");
    QFuture<void> starting = recorder->start(picture->first, picture->second, fps, systemSound, microphoneID, url);
    try {
        co_await starting;
    } catch (const std::exception& exception) {
        failure = asError(exception);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        preparing_ = nullptr;
        co_await failStart(*failure, screenMode, nullptr, url);
        co_return;
    }

    HookLog::note("captura en marcha");
    for (const auto& [key, window] : overlayWindows_) {
        MaybeError refused;
        QFuture<void> adding = recorder->addOverlay(key, window);
        try {
            co_await adding;
        } catch (const std::exception& exception) {
            refused = asError(exception);
        }
        if (!self) {
            co_return;
        }
        if (refused) {
            DiagLog::write(QStringLiteral("captura de burbuja %1 falló: ").arg(key) + describe(*refused));
        } else {
            overlaySizes_[key] = window.frame.size;
        }
    }

    preparing_ = nullptr;
    if (startCancelled_) {
        co_await abandonStart(recorder, url);
        co_return;
    }
    // A capture that ended while the start was still preparing would record nothing: the start fails.
    if (preparingFailure_) {
        const Error died = *preparingFailure_;
        preparingFailure_.reset();
        co_await failStart(died, screenMode, recorder, url);
        co_return;
    }

    recorder_ = recorder;
    fileURL_ = url;
    if (!journalQueue_) {
        journalQueue_ = std::make_shared<SerialQueue>("zelvo.diario");
    }
    journal_ = std::make_shared<RecordingJournal>(
        url, RecordingJournal::Contents{ClassKit::shared().items, ClassKit::shared().copyFiles, {}, {}}, journalQueue_);
    recordsMicrophone_ = microphoneID.has_value();

    if (screenMode) {
        startZoomTracking(screen);
        SpotlightOverlay::onCircle = [self](double time) {
            if (self && self->recorder_) {
                self->recorder_->zoom().showBubble(time, PointerBubble::paletteColors());
            }
        };
        SpotlightOverlay::start(screen, prefs_.cursorHighlight);
        if (prefs_.startPresenter && mode == RecordMode::screenCam) {
            MainQueue::after(0.4, [self] {
                if (self) {
                    self->togglePresenter();
                }
            });
        }
    }

    markers_.clear();
    chapters_.clear();
    accumulated_ = 0;
    segmentStart_ = env_.clock();
    elapsed = 0.0;
    state = State::recording;
    startTicker();
    HookLog::note("grabando");
}

std::pair<ContentFilter, Size> RecorderController::captureFilter(const ShareableContent& content, RecordMode mode,
                                                                 const Screen& screen) {
    overlayWindows_.clear();
    overlaySizes_.clear();
    const int64_t pid = getpid();
    const uint32_t bubbleID = BubbleController::shared().windowID();

    if (mode == RecordMode::cam) {
        for (const CaptureWindow& window : content.windows) {
            if (bubbleID != 0 && window.windowID == bubbleID) {
                ContentFilter filter(window);
                const double scale = filter.pointPixelScale();
                return {filter, even(Size{window.frame.width() * scale, window.frame.height() * scale})};
            }
        }
        throw RecorderError::noSource("No se encontró la ventana de la cámara.");
    }

    if (content.displays.empty()) {
        throw RecorderError::noSource("No se encontró la pantalla.");
    }
    CaptureDisplay display = content.displays.front();
    for (const CaptureDisplay& candidate : content.displays) {
        if (candidate.displayID == screen.displayID) {
            display = candidate;
            break;
        }
    }

    std::vector<uint32_t> excepted;
    for (const std::optional<uint32_t>& id :
         {ScreenDrawing::overlayWindowID(), DoduzezWindow::shared().windowID(), PresenterWindow::windowID()}) {
        if (id && *id != 0) {
            excepted.push_back(*id);
        }
    }
    const std::array<std::pair<int64_t, uint32_t>, 3> overlays{{{0, bubbleID},
                                                                 {1, SecondBubbleController::shared().windowID()},
                                                                 {2, PhoneWindowController::shared().windowID()}}};
    for (const auto& [key, id] : overlays) {
        if (id == 0) {
            continue;
        }
        for (const CaptureWindow& window : content.windows) {
            if (window.windowID == id) {
                overlayWindows_.emplace(key, window);
                break;
            }
        }
    }

    std::vector<CaptureApplication> own;
    for (const CaptureApplication& application : content.applications) {
        if (application.processID == pid) {
            own.push_back(application);
        }
    }
    std::vector<CaptureWindow> kept;
    for (const CaptureWindow& window : content.windows) {
        const bool ours = window.owningApplication && window.owningApplication->processID == pid;
        if (ours && std::find(excepted.begin(), excepted.end(), window.windowID) != excepted.end()) {
            kept.push_back(window);
        }
    }
    ContentFilter filter(display, std::move(own), std::move(kept));
    const Size pixels = size(prefs_.videoQuality, Size{static_cast<double>(display.width),
                                                       static_cast<double>(display.height)},
                             filter.pointPixelScale());
    return {filter, even(pixels)};
}

void RecorderController::capturePreparingDied(const ScreenRecorder* recorder, const MaybeError& error) {
    if (preparing_ != recorder || preparingFailure_) {
        return;
    }
    preparingFailure_ = error ? *error
                              : CaptureError::make(CaptureError::failedToStart,
                                                   "La captura se detuvo antes de empezar a grabar.");
}

void RecorderController::cancelStart() {
    if (state == State::preparing) {
        startCancelled_ = true;
    }
}

QCoro::Task<bool> RecorderController::unwindStart(std::shared_ptr<ScreenRecorder> started,
                                                 std::optional<std::filesystem::path> url) {
    QPointer<RecorderController> self(this);
    if (started) {
        QFuture<std::filesystem::path> stopping = started->stop();
        try {
            co_await stopping;
        } catch (const std::exception&) {
            // Nothing of it is kept; a failed capture's own error is the one to show.
        }
        if (!self) {
            co_return false;
        }
    }
    finish(false);
    if (url) {
        std::error_code ignored;
        std::filesystem::remove(*url, ignored);
    }
    co_return true;
}

QCoro::Task<> RecorderController::abandonStart(std::shared_ptr<ScreenRecorder> started,
                                               std::optional<std::filesystem::path> url) {
    // Awaited outside the condition: g++ 12 never frees this frame when an if's condition holds a co_await.
    const bool unwound = co_await unwindStart(std::move(started), std::move(url));
    if (!unwound) {
        co_return;
    }
    DiagLog::write("inicio de grabación cancelado");
    env_.showLibrary(std::nullopt);
}

QCoro::Task<> RecorderController::failStart(Error error, bool screenMode, std::shared_ptr<ScreenRecorder> started,
                                            std::optional<std::filesystem::path> url) {
    // Awaited outside the condition: g++ 12 never frees this frame when an if's condition holds a co_await.
    const bool unwound = co_await unwindStart(std::move(started), std::move(url));
    if (!unwound) {
        co_return;
    }
    DiagLog::write(QStringLiteral("inicio de grabación falló: ") + QString::fromStdString(error.logText()));
    if (screenMode && isPermissionError(error)) {
        screenPermissionAlert();
    } else {
        env_.showFailure(QStringLiteral("No se pudo empezar a grabar"), describe(error));
    }
    env_.showLibrary(std::nullopt);
}

} // namespace zelvo
