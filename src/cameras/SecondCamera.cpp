#include "cameras/SecondCamera.h"

#include "cameras/BubbleController.h"
#include "cameras/BubbleView.h"
#include "cameras/DeviceAnswer.h"
#include "cameras/RememberedPlace.h"
#include "platform/core/MainQueue.h"
#include "presenter/ScreenDrawing.h"
#include "settings/Prefs.h"
#include "theme/ActionItem.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QCoroFuture>
#include <QFuture>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr double panelPad = 2 * BubbleView::pad;
constexpr double captureInset = BubbleView::pad - 7;
constexpr double edgeGap = 40;

const RememberedPlace& place() {
    static const RememberedPlace remembered(QStringLiteral("bubble2X"), QStringLiteral("bubble2Y"));
    return remembered;
}

// The lower-right corner of the screen's usable area, 40 points in from both edges.
Point defaultOrigin(const Screen& screen, double width) {
    return {screen.visibleFrame.maxX() - width - edgeGap, screen.visibleFrame.minY() + edgeGap};
}

} // namespace

SecondCameraManager& SecondCameraManager::shared() {
    static auto* instance = new SecondCameraManager();
    return *instance;
}

SecondCameraManager::SecondCameraManager() {
    session_.setInterruptionHandler([this] { queue_.after(0.3, [this] { restart(); }); });
}

void SecondCameraManager::restart() {
    if (!deviceID_ || !session_.restart()) {
        return;
    }
    publishAnswer();
}

bool SecondCameraManager::reopen(const CaptureDevice& camera) {
    const bool unanswered = Reopening::openAgain(session_, camera).has_value();
    publishAnswer();
    return unanswered;
}

void SecondCameraManager::publishAnswer() {
    MainQueue::async([this, id = deviceID_, unanswered = DeviceAnswer::unansweredName(session_)] {
        // A stop or another camera since then has the last word.
        if (camera_ && camera_->uniqueID == id) {
            DeviceAnswer::publish(unansweredDevice, unanswered);
        }
    });
}

QCoro::Task<> SecondCameraManager::configure(std::optional<CaptureDevice> camera) {
    camera_ = camera;
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    queue_.async([this, camera = std::move(camera), promise] {
        const std::optional<QString> id = camera ? std::optional(camera->uniqueID) : std::nullopt;
        if (id != deviceID_) {
            // A camera that refuses to open leaves the session without input; its id is kept all the
            // same, so the same camera is not tried again. One that did not answer in time is asked again
            // until it does.
            reopening_.cancel();
            session_.setInputs(camera, std::nullopt);
            deviceID_ = id;
            ++rebuilds_;
            if (camera && session_.unansweredDevice()) {
                reopening_.begin([this, camera = *camera] { return reopen(camera); });
            }
        }
        if (session_.hasInputs() && !session_.isRunning()) {
            session_.startRunning();
        } else if (!session_.hasInputs() && session_.isRunning()) {
            session_.stopRunning();
        }
        MainQueue::async([this, promise, unanswered = DeviceAnswer::unansweredName(session_)] {
            DeviceAnswer::publish(unansweredDevice, unanswered);
            promise->finish();
        });
    });
    co_await done;
}

void SecondCameraManager::stop() {
    camera_.reset();
    DeviceAnswer::publish(unansweredDevice, std::nullopt);
    queue_.async([this] {
        reopening_.cancel();
        session_.stopRunning();
        session_.removeInputs();
        deviceID_.reset();
    });
}

void SecondCameraManager::waitForSession() {
    queue_.sync([] {});
}

bool SecondCameraManager::isRunning() {
    bool running = false;
    queue_.sync([&] { running = session_.isRunning(); });
    return running;
}

bool SecondCameraManager::hasVideoInput() {
    bool video = false;
    queue_.sync([&] { video = session_.hasVideoInput(); });
    return video;
}

int SecondCameraManager::rebuilds() {
    int count = 0;
    queue_.sync([&] { count = rebuilds_; });
    return count;
}

SecondBubbleController& SecondBubbleController::shared() {
    static auto* instance = new SecondBubbleController();
    return *instance;
}

SecondBubbleController::SecondBubbleController() : prefs_(Prefs::shared()) {
    panel_ = std::make_unique<FloatingPanel>(FloatingPanel::floatingLevel);
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setMovableByBackground(true);
    panel_->setOnAllDesktops(true);
    panel_->setWindowTitle(QStringLiteral("Segunda cámara"));
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new BubbleView(SecondCameraManager::shared().preview(), panel_.get());
    layout->addWidget(view_);
    panel_->setFrame(Rect(0, 0, 300, 220));
    RememberedPlace::watchMoves(panel_.get(), [this] { savePosition(); });

    QPointer<SecondBubbleController> self(this);
    view_->onDoubleClick = [self] {
        if (self) {
            self->prefs_.secondBubbleSize = next(self->prefs_.secondBubbleSize);
            self->applyPrefs();
        }
    };
    view_->menuProvider = [self]() -> QMenu* { return self ? self->makeMenu() : new QMenu(); };

    // Drawing on the screen raises both camera bubbles above its overlay. The coordinator keeps this
    // bubble on the recorded screen before it prepares the overlay, so the hook is in place by then.
    ScreenDrawing::shared().bubblesToFront = [] {
        BubbleController::shared().bringToFront();
        SecondBubbleController::shared().bringToFront();
    };
}

void SecondBubbleController::applyPrefs() {
    view_->setShape(prefs_.secondBubbleShape);
    view_->applyRingLook(prefs_);
    view_->setMirrored(prefs_.secondMirror);

    // Resized about its centre and, unlike the main bubble, not held inside a screen.
    const Size shape = size(prefs_.secondBubbleShape.get(), diameter(prefs_.secondBubbleSize));
    const double w = shape.width + panelPad;
    const double h = shape.height + panelPad;
    const Rect current = panel_->frame();
    panel_->setFrame(Rect(current.midX() - w / 2, current.midY() - h / 2, w, h));
}

void SecondBubbleController::show() {
    userHidden = false;
    applyPrefs();
    if (!panel_->isVisible()) {
        placeInitially();
        panel_->orderFront();
    }
    visible = true;
}

void SecondBubbleController::hide() {
    panel_->orderOut();
    visible = false;
}

void SecondBubbleController::toggleUserVisibility() {
    if (!panel_->isVisible()) {
        show();
        return;
    }
    userHidden = true;
    panel_->orderOut();
    visible = false;
}

void SecondBubbleController::placeInitially() {
    const Rect frame = panel_->frame();
    if (const auto stored = place().frame(frame.size)) {
        panel_->setFrame(Rect(stored->origin, frame.size));
        return;
    }
    // With no screen at all the panel stays where it is.
    if (const auto screen = RememberedPlace::mainOrFirstScreen()) {
        panel_->setFrame(Rect(defaultOrigin(*screen, frame.width()), frame.size));
    }
}

void SecondBubbleController::savePosition() {
    place().store(panel_->frame().origin);
}

uint32_t SecondBubbleController::windowID() const {
    return panel_->windowNumber();
}

void SecondBubbleController::keep(const Screen& screen) {
    if (!panel_->isVisible()) {
        return;
    }
    const Rect frame = panel_->frame();
    if (!frame.intersects(screen.frame)) {
        panel_->setFrame(Rect(defaultOrigin(screen, frame.width()), frame.size));
    }
}

void SecondBubbleController::bringToFront() {
    if (panel_->isVisible()) {
        panel_->orderFront();
    }
}

std::optional<ZoomProcessor::BubbleInfo> SecondBubbleController::captureInfo() const {
    if (!panel_->isVisible()) {
        return std::nullopt;
    }
    const Rect frame = panel_->frameOnScreen();
    return ZoomProcessor::BubbleInfo(frame.insetBy(captureInset, captureInset),
                                     prefs_.secondBubbleShape.get() == BubbleShape::circle, prefs_.cornerFraction,
                                     std::nullopt, frame, 1);
}

QMenu* SecondBubbleController::makeMenu() {
    auto* menu = new QMenu();
    QPointer<SecondBubbleController> self(this);
    menu->addAction(ActionItem::heading(QStringLiteral("Segunda cámara"), menu));
    menu->addSeparator();
    for (const BubbleSize size : allCases<BubbleSize>()) {
        auto* item = new ActionItem(QStringLiteral("Tamaño ") + rawValue(size).toUpper(),
                                    [self, size] {
                                        if (self) {
                                            self->prefs_.secondBubbleSize = size;
                                            self->applyPrefs();
                                        }
                                    },
                                    menu);
        item->setCheckable(true);
        item->setChecked(prefs_.secondBubbleSize.get() == size);
        menu->addAction(item);
    }
    menu->addSeparator();
    for (const BubbleShape shape : allCases<BubbleShape>()) {
        auto* item = new ActionItem(title(shape),
                                    [self, shape] {
                                        if (self) {
                                            self->prefs_.secondBubbleShape = shape;
                                            self->applyPrefs();
                                        }
                                    },
                                    menu);
        item->setCheckable(true);
        item->setChecked(prefs_.secondBubbleShape.get() == shape);
        menu->addAction(item);
    }
    menu->addSeparator();
    auto* mirror = new ActionItem(QStringLiteral("Espejo"),
                                  [self] {
                                      if (self) {
                                          self->prefs_.secondMirror = !self->prefs_.secondMirror.get();
                                          self->applyPrefs();
                                      }
                                  },
                                  menu);
    mirror->setCheckable(true);
    mirror->setChecked(prefs_.secondMirror);
    menu->addAction(mirror);
    menu->addAction(new ActionItem(QStringLiteral("Ocultar"),
                                   [self] {
                                       if (self) {
                                           self->toggleUserVisibility();
                                       }
                                   },
                                   menu));
    return menu;
}

} // namespace zelvo
