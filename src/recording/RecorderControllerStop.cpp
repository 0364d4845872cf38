#include "recording/RecorderController.h"

#include "cameras/BubbleController.h"
#include "cameras/CameraManager.h"
#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "library/Library.h"
#include "platform/core/TaskPool.h"
#include "presenter/ControlBar.h"
#include "presenter/PresenterWindow.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/SpotlightOverlay.h"
#include "presenter/Teleprompter.h"
#include "recording/AudioMixer.h"
#include "recording/ScreenRecorder.h"
#include "whiteboard/DoduzezWindow.h"

#include <QCoroFuture>
#include <QTimer>

#include <utility>

namespace zelvo {

void RecorderController::toggleFromHotkey() {
    switch (state.get()) {
    case State::recording:
    case State::paused:
        stop();
        break;
    case State::idle:
    case State::setup:
        start();
        break;
    case State::preparing:
    case State::saving:
        break;
    }
}

void RecorderController::togglePause() {
    if (!recorder_) {
        return;
    }
    if (state == State::recording) {
        recorder_->pause();
        if (segmentStart_) {
            accumulated_ += env_.clock() - *segmentStart_;
        }
        segmentStart_.reset();
        state = State::paused;
    } else if (state == State::paused) {
        recorder_->resume();
        segmentStart_ = env_.clock();
        state = State::recording;
    }
    tick();
}

void RecorderController::startTicker() {
    ticker_ = std::make_unique<QTimer>();
    ticker_->setInterval(250);
    QObject::connect(ticker_.get(), &QTimer::timeout, this, [this] { tick(); });
    ticker_->start();
}

void RecorderController::tick() {
    elapsed = recordedTime();
    checkMicrophone();
}

void RecorderController::checkMicrophone() {
    const double now = env_.clock();
    // Only a microphone that the recording really takes: none chosen, refused or gone means no warning.
    if (state == State::recording && recordsMicrophone_ && prefs_.micID.get() != QStringLiteral("none") &&
        CameraManager::shared().level <= 0.03) {
        const double quietStart = quietSince_.value_or(now);
        quietSince_ = quietStart;
        if (now - quietStart > 8.0 && (!lastMicWarning_ || now - *lastMicWarning_ > 30.0)) {
            lastMicWarning_ = now;
            showFlash(QStringLiteral("No te escuchamos · revisa el micrófono"), 5.0);
        }
        return;
    }
    quietSince_.reset();
}

void RecorderController::stop() {
    if (!isActive() || !recorder_ || !fileURL_) {
        return;
    }
    const double duration = recordedTime();
    state = State::saving;
    if (ticker_) {
        ticker_->stop();
    }
    ControlBar::hide();
    save(recorder_, *fileURL_, duration, markers_, chapters_);
}

QCoro::Task<> RecorderController::save(std::shared_ptr<ScreenRecorder> recorder, std::filesystem::path url,
                                       double duration, std::vector<double> markers, std::vector<Chapter> chapters) {
    QPointer<RecorderController> self(this);
    const std::vector<KitItem> items = ClassKit::shared().items;
    const bool copyFiles = ClassKit::shared().copyFiles;

    MaybeError failure;
    QFuture<std::filesystem::path> stopping = recorder->stop();
    try {
        co_await stopping;
    } catch (const Error& error) {
        failure = error;
    } catch (const std::exception& exception) {
        failure = Error("zelvo.recorder", 0, exception.what());
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        stopReason_.reset();
        finish(false);
        std::error_code ignored;
        std::filesystem::remove(url, ignored);
        env_.showFailure(QStringLiteral("No se pudo guardar la grabación"),
                         QString::fromStdString(failure->localizedDescription()));
        env_.showLibrary(std::nullopt);
        co_return;
    }

    QFuture<void> mixing = AudioMixer::mixIfNeeded(url);
    co_await mixing;
    if (!self) {
        co_return;
    }
    finish(false);

    QFuture<void> writing = runOnPool([url, items, chapters, copyFiles] {
        ClassKit::writeFolder(url, items, chapters, copyFiles);
    });
    co_await writing;
    if (!self) {
        co_return;
    }
    QStringList titles;
    for (const Chapter& chapter : chapters) {
        titles << chapter.title;
    }
    env_.library().add(url, duration, markers, titles);
    // A recording started while the class folder was written keeps the screen to itself.
    if (state == State::idle || state == State::setup) {
        env_.showLibrary(url);
    }
    if (const MaybeError reason = std::exchange(stopReason_, std::nullopt)) {
        env_.showFailure(QStringLiteral("La grabación se detuvo"),
                         QString::fromStdString(reason->localizedDescription()) +
                             QStringLiteral(" Lo grabado hasta ese momento se guardó."));
    }
}

void RecorderController::finish(bool keepPreview) {
    stopZoomTracking();
    zoomOn = false;
    regionOn = false;
    spotlightOn = false;
    SpotlightOverlay::stop();
    PresenterWindow::reset();
    presenterOn = false;
    if (scene == Scene::column) {
        CameraManager::shared().stopFrames();
    }
    if (recorder_) {
        recorder_->zoom().setColumn(false, true);
        recorder_->zoom().setCameraFrame(nullptr);
    }
    scene = Scene::screen;
    if (recorder_) {
        recorder_->zoom().setRegion(std::nullopt);
        recorder_->zoom().setSpotlight(false);
    }
    recorder_.reset();
    fileURL_.reset();
    recordingScreen.reset();
    ticker_.reset();
    segmentStart_.reset();
    recordsMicrophone_ = false;

    ControlBar::hide();
    KitPanel::shared().hide();
    Teleprompter::shared().hide();
    ScreenDrawing::teardown();
    DoduzezWindow::shared().endRecording();
    BubbleController::shared().exitCameraOnly();
    if (!keepPreview) {
        BubbleController::shared().hide();
        CameraManager::shared().stop();
        SecondBubbleController::shared().hide();
        SecondCameraManager::shared().stop();
        PhoneWindowController::shared().hide();
    }
    state = State::idle;
}

void RecorderController::discard(bool keepPreview, std::function<void()> then) {
    if (!recorder_) {
        return;
    }
    const std::optional<std::filesystem::path> url = fileURL_;
    state = State::saving;
    if (ticker_) {
        ticker_->stop();
    }
    ControlBar::hide();
    discardNow(recorder_, url, keepPreview, std::move(then));
}

QCoro::Task<> RecorderController::discardNow(std::shared_ptr<ScreenRecorder> recorder,
                                             std::optional<std::filesystem::path> url, bool keepPreview,
                                             std::function<void()> then) {
    QPointer<RecorderController> self(this);
    QFuture<std::filesystem::path> stopping = recorder->stop();
    try {
        co_await stopping;
    } catch (const std::exception&) {
        // Whatever the capture says, the file goes.
    }
    if (!self) {
        co_return;
    }
    if (url) {
        std::error_code ignored;
        std::filesystem::remove(*url, ignored);
    }
    finish(keepPreview);
    if (then) {
        then();
    }
}

void RecorderController::cancel() {
    if (!isActive()) {
        return;
    }
    const bool wasRecording = state == State::recording;
    if (wasRecording) {
        togglePause();
    }
    if (!confirm(QStringLiteral("¿Descartar esta grabación?"), QStringLiteral("El video se eliminará."),
                 QStringLiteral("Descartar"))) {
        if (wasRecording) {
            togglePause();
        }
        return;
    }
    QPointer<RecorderController> self(this);
    discard(false, [self] {
        if (self) {
            self->env_.showLibrary(std::nullopt);
        }
    });
}

void RecorderController::restart() {
    if (!isActive()) {
        return;
    }
    const bool wasRecording = state == State::recording;
    if (wasRecording) {
        togglePause();
    }
    if (!confirm(QStringLiteral("¿Empezar de nuevo?"), QStringLiteral("Se descartará lo grabado hasta ahora."),
                 QStringLiteral("Reiniciar"))) {
        if (wasRecording) {
            togglePause();
        }
        return;
    }
    QPointer<RecorderController> self(this);
    discard(true, [self] {
        if (self) {
            self->start();
        }
    });
}

} // namespace zelvo
