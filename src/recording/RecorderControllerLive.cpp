#include "recording/RecorderController.h"

#include "classkit/ClassKit.h"
#include "recording/RecordingJournal.h"

#include "cameras/BubbleController.h"
#include "cameras/CameraManager.h"
#include "classkit/KitPanel.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"
#include "presenter/NameTag.h"
#include "presenter/PresenterWindow.h"
#include "presenter/RegionPicker.h"
#include "presenter/ScreenDrawing.h"
#include "presenter/SpotlightOverlay.h"
#include "presenter/Teleprompter.h"
#include "recording/ScreenRecorder.h"
#include "settings/Format.h"
#include "whiteboard/DoduzezLauncher.h"
#include "whiteboard/DoduzezWindow.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelvo {

// Toasts, markers and chapters

void RecorderController::showFlash(const QString& text, double seconds) {
    flash = text;
    QPointer<RecorderController> self(this);
    MainQueue::after(seconds, [self, text] {
        if (self && self->flash.get() == text) {
            std::optional<QString> cleared;
            self->flash.set(std::move(cleared));
        }
    });
}

void RecorderController::flashMessage(const QString& text) {
    showFlash(text, 1.6);
}

void RecorderController::addMarker() {
    if (!isActive()) {
        return;
    }
    const double time = recordedTime();
    markers_.push_back(time);
    const auto number = static_cast<qlonglong>(markers_.size());
    chapters_.push_back(Chapter{time, QStringLiteral("Marcador %1").arg(number), std::nullopt});
    noteInJournal(chapters_.back());
    showFlash(QStringLiteral("Marcador %1 · ").arg(number) + Format::duration(markers_.back()), 1.6);
}

void RecorderController::noteInJournal(const Chapter& chapter) {
    if (journal_) {
        // The kit may have changed since the last note; the repair writes the class folder from it.
        journal_->setKit(ClassKit::shared().items, ClassKit::shared().copyFiles);
        journal_->addChapter(chapter);
    }
}

void RecorderController::addChapter(const QString& title, const std::optional<QString>& location) {
    if (!isActive()) {
        return;
    }
    const double time = recordedTime();
    markers_.push_back(time);
    chapters_.push_back(Chapter{time, title, location});
    noteInJournal(chapters_.back());
    showFlash(QStringLiteral("Capítulo · ") + title, 1.6);
}

// Scenes

void RecorderController::setScene(Scene requested) {
    if (!isActive() || prefs_.mode != RecordMode::screenCam || !CameraManager::shared().hasVideo ||
        !recordingScreen) {
        return;
    }
    const Scene target = requested == scene.get() ? Scene::screen : requested;
    if (target == scene.get()) {
        return;
    }
    const Scene old = scene;
    scene = target;
    if (journal_) {
        journal_->addScene(recordedTime(), title(target));
    }
    presenterOn = target == Scene::me || target == Scene::side;
    if (BubbleController::shared().userHidden) {
        BubbleController::shared().toggleUserVisibility();
    }
    QPointer<RecorderController> self(this);
    if (old == Scene::column) {
        if (recorder_) {
            recorder_->zoom().setColumn(false, true);
        }
        BubbleController::shared().setCoveredByPresenter(false);
        // Coming back to the column within 0.9 s keeps the camera frames running.
        MainQueue::after(0.9, [self] {
            if (!self || self->scene != Scene::column) {
                CameraManager::shared().stopFrames();
            }
        });
    }
    const auto applying = [self, target] {
        if (self && self->scene == target) {
            self->applyScene(target);
        }
    };
    if (PresenterWindow::shared().isFull()) {
        PresenterWindow::shared().exit(applying);
    } else {
        applying();
    }
    showFlash(title(target), 1.6);
}

void RecorderController::applyScene(Scene target) {
    const PresenterStyle style = prefs_.presenterStyle;
    switch (target) {
    case Scene::screen:
        break;
    case Scene::me:
        PresenterWindow::shared().enter(recordingScreen, isSide(style) ? PresenterStyle::framed : style);
        break;
    case Scene::side:
        PresenterWindow::shared().enter(recordingScreen, isSide(style) ? style : PresenterStyle::sideRight);
        break;
    case Scene::column:
        if (recorder_) {
            std::weak_ptr<ScreenRecorder> weak = recorder_;
            CameraManager::shared().startFrames(prefs_.mirror, [weak](PixelBufferRef frame) {
                if (auto recorder = weak.lock()) {
                    recorder->zoom().setCameraFrame(std::move(frame));
                }
            });
            BubbleController::shared().setCoveredByPresenter(true);
            recorder_->zoom().setNameTag(NameTag::current(prefs_));
            recorder_->zoom().setColumn(true, true);
        }
        break;
    }
}

void RecorderController::togglePresenter() {
    if (scene == Scene::screen) {
        setScene(isSide(prefs_.presenterStyle) ? Scene::side : Scene::me);
    } else {
        setScene(Scene::screen);
    }
}

void RecorderController::toggleBoard() {
    if (!isActive() || !usesScreen() || !boardAvailable()) {
        return;
    }
    if (!PresenterWindow::shared().isFull()) {
        DoduzezWindow::shared().toggle();
        return;
    }
    if (!DoduzezWindow::shared().shown) {
        DoduzezWindow::shared().show();
    }
    PresenterWindow::shared().exit(nullptr);
    presenterOn = false;
    scene = Scene::screen;
    if (journal_) {
        journal_->addScene(recordedTime(), title(Scene::screen));
    }
}

void RecorderController::toggleDrawing() {
    if (isActive() && usesScreen()) {
        ScreenDrawing::shared().toggle();
    }
}

void RecorderController::prompterKey() {
    if (!isActive() || !Teleprompter::shared().hasScript()) {
        return;
    }
    if (Teleprompter::shared().visible) {
        Teleprompter::shared().togglePlay();
    } else {
        Teleprompter::shared().show(recordingScreen);
    }
}

void RecorderController::toggleKit() {
    if (isActive()) {
        KitPanel::shared().toggle();
    }
}

// Zoom tracking

bool RecorderController::isZoomTracking() const {
    return zoomTimer_ != nullptr;
}

void RecorderController::startZoomTracking(const Screen& screen) {
    if (!recorder_) {
        return;
    }
    ZoomProcessor& zoom = recorder_->zoom();
    zoom.configure(screen.frame);
    zoom.setLevel(prefs_.zoomLevel);
    recorder_->clicks().enabled = prefs_.muteClicks.get();

    stopZoomTracking();
    monitor_ = env_.input();
    QPointer<RecorderController> self(this);
    if (monitor_) {
        // Click times go straight to the suppressor, off the GUI thread, so a busy GUI never delays them.
        // One queue serves every recording: waiting for a queue to end would hold up each stop.
        if (!clickQueue_) {
            clickQueue_ = std::make_unique<SerialQueue>("zelvo.clicks");
        }
        std::weak_ptr<ScreenRecorder> weak = recorder_;
        if (auto token = monitor_->addMonitor(
                InputEventMasks::mouseButtons,
                [weak](const InputEvent& event) {
                    if (auto recorder = weak.lock()) {
                        recorder->clicks().note(event.timestamp);
                    }
                },
                clickQueue_.get())) {
            clickMonitors_.push_back(*token);
        }
    }
    zoomOn = false;
    lastMouse_ = monitor_ ? monitor_->mouseLocation() : Point{};

    zoomTimer_ = std::make_unique<QTimer>();
    zoomTimer_->setInterval(33);
    zoomTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(zoomTimer_.get(), &QTimer::timeout, this, [this] { zoomTick(); });
    zoomTimer_->start();

    if (!monitor_) {
        return;
    }
    if (auto token = monitor_->addMonitor(InputEventMasks::leftMouseDown, [self](const InputEvent&) {
            if (!self || !self->prefs_.zoomAuto || self->state != State::recording || !self->recorder_) {
                return;
            }
            self->lastActivity_ = self->env_.clock();
            if (!self->zoomOn) {
                self->setZoom(true);
            }
        })) {
        clickMonitors_.push_back(*token);
    }
    if (auto token = monitor_->addMonitor(InputEventMasks::gestures, [self](const InputEvent& event) {
            if (self) {
                self->gestureEvent(event);
            }
        })) {
        clickMonitors_.push_back(*token);
    }
}

void RecorderController::stopZoomTracking() {
    zoomTimer_.reset();
    if (monitor_) {
        for (const InputMonitor::Token token : clickMonitors_) {
            monitor_->removeMonitor(token);
        }
    }
    clickMonitors_.clear();
    // A click being noted meanwhile may still finish: it holds its recorder weakly.
    monitor_.reset();
}

// Alt stands for the Option key: Linux has no desktop-wide pinch, so Alt-scroll is the zoom gesture.
void RecorderController::gestureEvent(const InputEvent& event) {
    if ((event.modifiers & modifierAlt) == 0) {
        return;
    }
    double delta = 0;
    if (event.type == InputEventType::magnify) {
        delta = event.magnification * 1.4;
    } else {
        delta = event.deltaY * (event.hasPreciseDeltas ? 0.006 : 0.06);
        if (delta == 0) {
            return;
        }
    }
    zoomGesture(1 + delta);
}

void RecorderController::zoomTick() {
    if (!recorder_) {
        return;
    }
    const Point mouse = monitor_ ? monitor_->trackedMouseLocation() : lastMouse_;
    if (std::hypot(mouse.x - lastMouse_.x, mouse.y - lastMouse_.y) > 2) {
        lastActivity_ = env_.clock();
    }
    lastMouse_ = mouse;

    std::vector<ZoomProcessor::BubbleInfo> windows = env_.windowInfos();
    for (const ZoomProcessor::BubbleInfo& info : windows) {
        const auto stored = overlaySizes_.find(info.key);
        if (stored == overlaySizes_.end()) {
            continue;
        }
        const Size now{info.window.width(), info.window.height()};
        if (std::abs(stored->second.width - now.width) > 0.5 || std::abs(stored->second.height - now.height) > 0.5) {
            stored->second = now;
            recorder_->resizeOverlay(info.key, now);
        }
    }
    recorder_->zoom().update(mouse, std::move(windows));

    if (prefs_.zoomAuto && zoomOn && env_.clock() - lastActivity_ > 3.5) {
        setZoom(false);
    }
}

// Zoom, region and spotlight

void RecorderController::setZoom(bool on) {
    if (on && regionOn) {
        setRegion(false);
    }
    zoomOn = on;
    zoomLevelNow = prefs_.zoomLevel.get();
    zoomFollowing = prefs_.zoomFollow.get();
    if (recorder_) {
        ZoomProcessor& zoom = recorder_->zoom();
        zoom.setLevel(prefs_.zoomLevel);
        zoom.setFollow(prefs_.zoomFollow);
        zoom.setEnabled(on);
    }
}

void RecorderController::setRegion(bool on) {
    if (!recorder_) {
        return;
    }
    if (on) {
        if (zoomOn) {
            setZoom(false);
        }
        regionOn = prefs_.recordRegion->has_value();
    } else {
        regionOn = false;
    }
    recorder_->zoom().setRegion(regionOn ? prefs_.recordRegion.get() : std::nullopt);
}

void RecorderController::applyLevel(double level) {
    zoomLevelNow = level;
    prefs_.zoomLevel = storedLevel(level);
    if (recorder_) {
        recorder_->zoom().setLevel(level);
    }
    lastActivity_ = env_.clock();
}

void RecorderController::toggleZoom() {
    if (!isActive() || !usesScreen() || !recorder_) {
        return;
    }
    setZoom(!zoomOn);
    if (zoomOn) {
        lastActivity_ = env_.clock();
    }
}

void RecorderController::zoomIn() {
    if (!isActive() || !usesScreen() || !recorder_) {
        return;
    }
    if (zoomOn) {
        applyLevel(std::min(std::floor(2 * zoomLevelNow) / 2 + 0.5, 6.0));
    } else {
        setZoom(true);
        lastActivity_ = env_.clock();
    }
}

void RecorderController::zoomOutStep() {
    if (!isActive() || !zoomOn || !recorder_) {
        return;
    }
    const double next = std::ceil(2 * zoomLevelNow) / 2 - 0.5;
    if (next < 1.5) {
        setZoom(false);
    } else {
        applyLevel(next);
    }
}

void RecorderController::resetZoom() {
    if (zoomOn && recorder_) {
        setZoom(false);
    }
}

void RecorderController::toggleZoomFollow() {
    zoomFollowing = !zoomFollowing;
    prefs_.zoomFollow = zoomFollowing.get();
    if (recorder_) {
        recorder_->zoom().setFollow(zoomFollowing);
    }
}

void RecorderController::zoomGesture(double factor) {
    if (!isActive() || state != State::recording || !usesScreen() || !recorder_) {
        return;
    }
    ZoomProcessor& zoom = recorder_->zoom();
    if (zoomOn) {
        const double target = std::clamp(factor * zoomLevelNow, 1.0, 6.0);
        if (target < 1.04) {
            setZoom(false);
        } else {
            zoomLevelNow = target;
            zoom.setLevel(target);
            lastActivity_ = env_.clock();
        }
        return;
    }
    const double target = factor < 1.0 ? 1.0 : std::min(factor, 6.0);
    if (target <= 1.04) {
        return;
    }
    if (regionOn) {
        setRegion(false);
    }
    zoomOn = true;
    zoomFollowing = prefs_.zoomFollow.get();
    zoom.setFollow(prefs_.zoomFollow);
    zoomLevelNow = target;
    zoom.setLevel(target);
    lastActivity_ = env_.clock();
    zoom.setEnabled(true);
}

void RecorderController::zoomToArea() {
    if (!isActive() || !usesScreen() || !recordingScreen) {
        return;
    }
    QPointer<RecorderController> self(this);
    env_.pickRegion(*recordingScreen, std::nullopt,
                    QStringLiteral("Arrastra sobre lo que quieres acercar · Esc para cancelar"),
                    [self](std::optional<Rect> area) {
                        if (!self || !area || !self->recorder_) {
                            return;
                        }
                        if (self->regionOn) {
                            self->setRegion(false);
                        }
                        const double width = area->width();
                        const double level = std::clamp(width > 0 ? 1 / width : 6.0, 1.2, 6.0);
                        self->zoomOn = true;
                        self->zoomFollowing = false;
                        self->zoomLevelNow = level;
                        self->recorder_->zoom().focus(Point{area->midX(), area->midY()}, level);
                        self->lastActivity_ = self->env_.clock();
                    });
}

void RecorderController::toggleSpotlight() {
    if (!isActive() || !usesScreen() || !recorder_) {
        return;
    }
    spotlightOn = !spotlightOn;
    recorder_->zoom().setSpotlight(spotlightOn);
    SpotlightOverlay::shared().setSpotlight(spotlightOn);
}

void RecorderController::toggleRegion() {
    if (!isActive() || !usesScreen() || !recorder_) {
        return;
    }
    if (regionOn) {
        setRegion(false);
    } else if (prefs_.recordRegion->has_value()) {
        setRegion(true);
    } else {
        chooseRegion();
    }
}

void RecorderController::chooseRegion() {
    if (!isActive() || !usesScreen() || !recordingScreen) {
        return;
    }
    QPointer<RecorderController> self(this);
    env_.pickRegion(*recordingScreen, prefs_.recordRegion, RegionPicker::defaultPrompt,
                    [self](std::optional<Rect> region) {
                        if (!self || !region) {
                            return;
                        }
                        self->prefs_.recordRegion = region;
                        self->setRegion(true);
                    });
}

} // namespace zelvo
