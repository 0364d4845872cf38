#include "recording/RecorderController.h"

#include "cameras/BubbleController.h"
#include "cameras/CameraManager.h"
#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "library/Library.h"
#include "platform/core/Heap.h"
#include "platform/core/MainQueue.h"
#include "platform/core/HookLog.h"
#include "platform/core/TaskPool.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaInfo.h"
#include "presenter/ControlBar.h"
#include "presenter/PresenterWindow.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/SpotlightOverlay.h"
#include "presenter/Teleprompter.h"
#include "recording/AudioMixer.h"
#include "recording/RecordingJournal.h"
#include "recording/ScreenRecorder.h"
#include "settings/DiagLog.h"
#include "settings/SettingEnums.h"
#include "whiteboard/DoduzezWindow.h"

#include <QCoroFuture>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelvo {

namespace {

// Drops a finished recording's recorder on the task pool, where its queues are joined and its encoder
// frees its pictures without holding the GUI thread, then gives the memory it used back to the system.
void releaseAfterwards(std::shared_ptr<ScreenRecorder> recorder) {
    runOnPool([recorder = std::move(recorder)]() mutable {
        recorder.reset();
        Heap::releaseFreed();
    });
}

} // namespace

void RecorderController::queueRecorderAhead() {
    if (aheadQueued_) {
        return;
    }
    aheadQueued_ = true;
    QPointer<RecorderController> self(this);
    MainQueue::async([self] {
        if (self) {
            self->aheadQueued_ = false;
            self->prepareRecorderAhead();
        }
    });
}

void RecorderController::prepareRecorderAhead() {
    if (state == State::preparing || state == State::saving || saving_ > 0) {
        return;
    }
    std::optional<Screen> screen;
    if (usesScreen()) {
        // While recording, its own screen: asking the display server would hold the GUI thread mid-recording.
        screen = recordingScreen ? recordingScreen : targetScreen();
    }
    if (!screen) {
        if (ahead_) {
            releaseAfterwards(std::exchange(ahead_, nullptr));
        }
        return;
    }
    // As the start will ask for them; a start that asks otherwise makes its writer as if none was made.
    const Size pixels = even(size(prefs_.videoQuality, screen->frame.size, screen->scale));
    const ScreenRecorder::WriterShape wanted{static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                                             prefs_.fps60 ? 60 : 30, prefs_.systemAudio.get(),
                                             prefs_.micID.get() != QStringLiteral("none")};
    if (ahead_ && ahead_->preparedShape() == wanted) {
        return;
    }
    if (ahead_) {
        releaseAfterwards(std::exchange(ahead_, nullptr));
    }
    ahead_ = env_.makeRecorder();
    ahead_->prepareEncoders(pixels, wanted.fps, wanted.systemAudio, wanted.microphone);
}

void RecorderController::toggleFromHotkey() {
    HookLog::note("control-g");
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
    save(recorder_, *fileURL_, duration, markers_, chapters_, journal_);
}

QCoro::Task<> RecorderController::save(std::shared_ptr<ScreenRecorder> recorder, std::filesystem::path url,
                                       double duration, std::vector<double> markers, std::vector<Chapter> chapters,
                                       std::shared_ptr<RecordingJournal> journal) {
    QPointer<RecorderController> self(this);
    const std::vector<KitItem> items = ClassKit::shared().items;
    const bool copyFiles = ClassKit::shared().copyFiles;
    // The next recorder is made once this save is over, however it ends.
    struct Saving {
        QPointer<RecorderController> controller;
        explicit Saving(RecorderController* c) : controller(c) { ++c->saving_; }
        ~Saving() {
            if (controller) {
                --controller->saving_;
                controller->queueRecorderAhead();
            }
        }
        Saving(const Saving&) = delete;
        Saving& operator=(const Saving&) = delete;
    } saving(this);

    MaybeError failure;
    // The writer gives the copy it kept instead when the recordings folder went or turned read-only.
    std::filesystem::path saved = url;
    QFuture<std::filesystem::path> stopping = recorder->stop();
    try {
        saved = co_await stopping;
    } catch (const Error& error) {
        failure = error;
    } catch (const std::exception& exception) {
        failure = Error("zelvo.recorder", 0, exception.what());
    }
    // The recorder goes on the pool once the controller has let go of its own hold (in finish()), on every
    // path: the last hold dropped here would join its queues on the GUI thread.
    if (!self) {
        releaseAfterwards(std::move(recorder));
        co_return;
    }
    if (failure) {
        stopReason_.reset();
        finish(false);
        releaseAfterwards(std::move(recorder));
        std::error_code ignored;
        std::filesystem::remove(url, ignored);
        if (journal) {
            journal->remove();
        }
        env_.showFailure(QStringLiteral("No se pudo guardar la grabación"),
                         QString::fromStdString(failure->localizedDescription()));
        env_.showLibrary(std::nullopt);
        co_return;
    }

    // A file that could not be written to the end keeps what came before; so do its marks.
    const std::optional<ScreenRecorder::CutShort> cut = recorder->cutShort();
    if (cut) {
        duration = std::min(duration, cut->keptSeconds);
        std::erase_if(markers, [&](double time) { return time > cut->keptSeconds; });
        std::erase_if(chapters, [&](const Chapter& chapter) { return chapter.time > cut->keptSeconds; });
    }

    const bool rescued = !saved.empty() && saved != url;
    QFuture<void> mixing = AudioMixer::mixIfNeeded(saved);
    co_await mixing;
    if (!self) {
        releaseAfterwards(std::move(recorder));
        co_return;
    }
    finish(false);
    releaseAfterwards(std::move(recorder));

    QFuture<std::optional<double>> writing = runOnPool([saved, items, chapters, copyFiles] {
        ClassKit::writeFolder(saved, items, chapters, copyFiles);
        return MediaInfo::duration(saved);
    });
    // The library keeps the duration the finished file states, which players show; the recorder's clock
    // differs from it by the frames and sound still queued when it stopped.
    if (const std::optional<double> fileDuration = co_await writing; fileDuration && std::isfinite(*fileDuration)) {
        duration = *fileDuration;
    }
    if (!self) {
        co_return;
    }
    // Why the recording ended before its stop, when it did.
    const MaybeError reason = std::exchange(stopReason_, std::nullopt);
    QString ended;
    if (cut) {
        ended = keptMessage(cut->keptSeconds, cut->reason);
    } else if (reason) {
        ended = QString::fromStdString(reason->localizedDescription()) +
                QStringLiteral(" Lo grabado hasta ese momento se guardó.");
    }
    if (rescued) {
        keepRescued(saved, journal, ended);
        co_return;
    }
    QStringList titles;
    for (const Chapter& chapter : chapters) {
        titles << chapter.title;
    }
    env_.library().add(url, duration, markers, titles);
    // Filed: nothing is left for a repair to finish.
    if (journal) {
        journal->remove();
    }
    // A recording started while the class folder was written keeps the screen to itself.
    if (state == State::idle || state == State::setup) {
        env_.showLibrary(url);
    }
    if (!ended.isEmpty()) {
        env_.showFailure(QStringLiteral("La grabación se detuvo"), ended);
    }
}

void RecorderController::keepRescued(const std::filesystem::path& video,
                                     const std::shared_ptr<RecordingJournal>& journal, const QString& ended) {
    // Its marks, scenes and class material go with it, as a journal that files them should the video be
    // put back in the recordings folder (the next launch finishes it then).
    if (journal) {
        journal->moveTo(video);
    }
    DiagLog::write("grabación guardada fuera de la carpeta de grabaciones: " + video.string());
    QString text =
        QStringLiteral("La carpeta de grabaciones se borró, se movió o ya no admite cambios. «%1» se guardó, "
                       "con sus marcadores y el material de la clase, en la carpeta %2.")
            .arg(QString::fromStdString(video.stem().string()),
                 QString::fromStdString(video.parent_path().string()));
    if (!ended.isEmpty()) {
        text += QLatin1Char(' ') + ended;
    }
    env_.showFailure(QStringLiteral("La grabación se guardó en otra carpeta"), text);
    if (state == State::idle || state == State::setup) {
        env_.showLibrary(std::nullopt);
    }
}

QString RecorderController::keptMessage(double seconds, const Error& reason) {
    const auto count = [](double value) { return std::max<int64_t>(1, static_cast<int64_t>(std::floor(value))); };
    QString kept;
    if (seconds < 60) {
        const int64_t n = count(seconds);
        kept = n == 1 ? QStringLiteral("Se guardó el primer segundo de la grabación")
                      : QStringLiteral("Se guardaron los primeros %1 segundos de la grabación").arg(n);
    } else {
        const int64_t n = count(seconds / 60);
        kept = n == 1 ? QStringLiteral("Se guardó el primer minuto de la grabación")
                      : QStringLiteral("Se guardaron los primeros %1 minutos de la grabación").arg(n);
    }
    if (AssetWriter::isDiskFull(reason)) {
        return kept + QStringLiteral(" porque el disco se llenó.");
    }
    return kept + QStringLiteral(". ") + QString::fromStdString(reason.localizedDescription());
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
    journal_.reset();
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
    if (!recorder_ || !isActive()) {
        return;
    }
    const std::optional<std::filesystem::path> url = fileURL_;
    state = State::saving;
    if (ticker_) {
        ticker_->stop();
    }
    ControlBar::hide();
    discardNow(recorder_, url, keepPreview, std::move(then), journal_);
}

QCoro::Task<> RecorderController::discardNow(std::shared_ptr<ScreenRecorder> recorder,
                                             std::optional<std::filesystem::path> url, bool keepPreview,
                                             std::function<void()> then, std::shared_ptr<RecordingJournal> journal) {
    QPointer<RecorderController> self(this);
    QFuture<std::filesystem::path> stopping = recorder->stop();
    try {
        co_await stopping;
    } catch (const std::exception&) {
        // Whatever the capture says, the file goes.
    }
    if (!self) {
        releaseAfterwards(std::move(recorder));
        co_return;
    }
    if (url) {
        std::error_code ignored;
        std::filesystem::remove(*url, ignored);
    }
    if (journal) {
        journal->remove();
    }
    finish(keepPreview);
    releaseAfterwards(std::move(recorder));
    if (then) {
        then();
    }
}

void RecorderController::cancel() {
    QPointer<RecorderController> self(this);
    askThenDiscard(QStringLiteral("¿Descartar esta grabación?"), QStringLiteral("El video se eliminará."),
                   QStringLiteral("Descartar"), false, [self] {
                       if (self) {
                           self->env_.showLibrary(std::nullopt);
                       }
                   });
}

void RecorderController::restart() {
    QPointer<RecorderController> self(this);
    askThenDiscard(QStringLiteral("¿Empezar de nuevo?"), QStringLiteral("Se descartará lo grabado hasta ahora."),
                   QStringLiteral("Reiniciar"), true, [self] {
                       if (self) {
                           self->start();
                       }
                   });
}

void RecorderController::askThenDiscard(const QString& title, const QString& message, const QString& ok,
                                        bool keepPreview, std::function<void()> then) {
    if (!isActive()) {
        return;
    }
    const std::shared_ptr<ScreenRecorder> asked = recorder_;
    const bool wasRecording = state == State::recording;
    if (wasRecording) {
        togglePause();
    }
    const bool yes = confirm(title, message, ok);
    // The question ran its own event loop: Control-G, a termination or the capture's own end may have
    // stopped this recording meanwhile, and then it is theirs to finish.
    if (recorder_ != asked || !isActive()) {
        return;
    }
    if (!yes) {
        if (wasRecording && state == State::paused) {
            togglePause();
        }
        return;
    }
    discard(keepPreview, std::move(then));
}

} // namespace zelvo
