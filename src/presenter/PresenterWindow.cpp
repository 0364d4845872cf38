#include "presenter/PresenterWindow.h"

#include "platform/core/TaskPool.h"
#include "platform/desktop/FloatingPanel.h"
#include "presenter/NameTag.h"
#include "presenter/PresenterBackdropBlur.h"
#include "presenter/ScreenSnapshot.h"
#include "settings/Prefs.h"
#include "whiteboard/DoduzezWindow.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QEasingCurve>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zelvo {

namespace {

constexpr int panelLevel = FloatingPanel::floatingLevel;
constexpr double backdropInSeconds = 0.75;
constexpr double backdropCrossfadeSeconds = 0.25;
constexpr double nameDelaySeconds = 0.525;
constexpr double nameFadeInSeconds = 0.35;
constexpr double nameFadeOutSeconds = 0.2;
constexpr double flightShadow = 0.55;
constexpr int pictureMilliseconds = 33;

// A fast start that settles gently.
QEasingCurve flightCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1.0), QPointF(0.36, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// The smallest rectangle of whole points that holds the rectangle; a hair of rounding error in the
// arithmetic does not push an edge to the next point.
Rect integral(const Rect& rect) {
    constexpr double hair = 1e-9;
    const double minX = std::floor(rect.minX() + hair);
    const double minY = std::floor(rect.minY() + hair);
    const double maxX = std::ceil(rect.maxX() - hair);
    const double maxY = std::ceil(rect.maxY() - hair);
    return {minX, minY, maxX - minX, maxY - minY};
}

// Exact at both ends, so a finished animation lands precisely on its target.
double mix(double from, double to, double progress) {
    return from * (1 - progress) + to * progress;
}

Rect mix(const Rect& from, const Rect& to, double progress) {
    return {mix(from.minX(), to.minX(), progress), mix(from.minY(), to.minY(), progress),
            mix(from.width(), to.width(), progress), mix(from.height(), to.height(), progress)};
}

// An animation of 0 → 1 over `seconds` along `curve`, deleted when it stops.
QVariantAnimation* progressAnimation(QObject* owner, double seconds, const QEasingCurve& curve,
                                     std::function<void(double)> step) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged,
                     [step = std::move(step)](const QVariant& value) { step(value.toDouble()); });
    return animation;
}

void stopAnimation(QPointer<QVariantAnimation>& animation) {
    if (animation) {
        animation->stop(); // deletes it
    }
    animation = nullptr;
}

} // namespace

PresenterWindow::PresenterWindow() : blur_(std::make_shared<BackdropBlur>()) {}

PresenterWindow& PresenterWindow::shared() {
    static auto* instance = new PresenterWindow();
    return *instance;
}

void PresenterWindow::setCameraSource(PresenterCamera* camera) {
    shared().camera_ = camera;
}

PresenterWindow::Box PresenterWindow::targetBox(Size display, PresenterStyle style) {
    const double W = display.width;
    const double H = display.height;
    double w = 0;
    double h = 0;
    double x = 0;
    double y = 0;
    double radius = 0;
    switch (style) {
    case PresenterStyle::full:
        return {Rect(0, 0, W, H), 0};
    case PresenterStyle::framed:
        w = 0.84 * W;
        h = w * 9 / 16;
        if (0.84 * H < h) {
            h = 0.84 * H;
            w = h * 16 / 9;
        }
        x = W / 2 - w / 2;
        y = H / 2 - h / 2;
        radius = 0.045 * std::min(w, h);
        break;
    case PresenterStyle::sideRight:
    case PresenterStyle::sideLeft:
        w = 0.42 * W;
        h = 0.86 * H;
        x = style == PresenterStyle::sideRight ? W - 0.035 * W - w : 0.035 * W;
        y = H / 2 - h / 2;
        radius = 0.05 * std::min(w, h);
        break;
    }
    return {integral(Rect(x, y, w, h)), radius};
}

PresenterWindow::Box PresenterWindow::bubbleBox(const PresenterCamera::Bubble& bubble, const Rect& displayFrame) {
    const Rect rect = bubble.rect.standardized().offsetBy(-displayFrame.minX(), -displayFrame.minY());
    const double side = std::min(rect.width(), rect.height());
    const double radius = bubble.circle ? side / 2 : std::min(bubble.corner * side + 4, side / 2);
    return {rect, radius};
}

PresenterWindow::NameTagLayout PresenterWindow::nameTagLayout(const Box& box) {
    const double t = 0.035 * box.rect.height();
    NameTagLayout layout;
    layout.size = t < 30 ? std::round(std::max(t, 14.0)) : 30;
    layout.margin = std::max(box.radius, 0.04 * box.rect.height());
    layout.maxWidth = 0.6 * box.rect.width();
    return layout;
}

const PresenterLook& PresenterWindow::look() const {
    static const PresenterLook none;
    return canvas_ != nullptr ? canvas_->look : none;
}

bool PresenterWindow::isPanelShown() const {
    return panel_ && panel_->isVisible();
}

void PresenterWindow::makePanel() {
    if (panel_) {
        return;
    }
    const std::optional<Screen> main = Screens::main();
    auto* panel = new FloatingPanel(panelLevel);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setIgnoresMouseEvents(true);
    panel->setUnmanaged(true);
    panel->setOnAllDesktops(true);
    panel->setWindowTitle(QStringLiteral("Zelvo Studio"));
    canvas_ = new PresenterCanvas(panel);
    panel_ = panel;
    fitPanel(main ? main->frame : Rect());
}

void PresenterWindow::fitPanel(const Rect& frame) {
    displayFrame_ = frame;
    panel_->setFrame(frame);
    canvas_->setGeometry(0, 0, static_cast<int>(frame.width()), static_cast<int>(frame.height()));
}

std::optional<uint32_t> PresenterWindow::windowID() {
    PresenterWindow& self = shared();
    if (!self.panel_) {
        return std::nullopt;
    }
    return self.panel_->windowNumber();
}

void PresenterWindow::prepare(const Screen& screen) {
    PresenterWindow& self = shared();
    self.makePanel();
    if (!self.panel_) {
        return;
    }
    self.fitPanel(screen.frame);
    self.canvas_->look.panelAlpha = 0;
    self.canvas_->update();
    self.panel_->orderFront();
    runOnPool([blur = self.blur_] { blur->warmUp(); });
}

void PresenterWindow::park() {
    // The panel stays mapped, painting nothing, until reset(): one mapped anew while the capture runs starts
    // with a copy of the screen, our own panels included, wherever it has not painted yet, and the capture,
    // which keeps this panel in the picture, would record that copy as the box flies over it.
    shared().keptMapped_ = shared().panel_ != nullptr;
}

void PresenterWindow::enter(std::optional<Screen> screen, std::optional<PresenterStyle> style) {
    style_ = style ? *style : Prefs::shared().presenterStyle.get();
    if (full_ || busy_) {
        return;
    }
    makePanel();
    if (!panel_ || camera_ == nullptr) {
        return;
    }
    const std::optional<PresenterCamera::Bubble> bubble = camera_->captureInfo();
    if (!bubble) {
        return;
    }
    const std::optional<Screen> display = screen ? screen : Screens::main();
    if (!display) {
        return;
    }
    busy_ = true;
    full_ = true;

    fitPanel(display->frame);
    const Box start = bubbleBox(*bubble, display->frame);
    const Box target = targetBox(display->frame.size, style_);
    const bool framed = style_ == PresenterStyle::framed;
    const double shadow = style_ == PresenterStyle::full ? 0 : flightShadow;

    lendPicture();

    PresenterLook& look = canvas_->look;
    look.box = start.rect;
    look.radius = start.radius;
    look.shadowOpacity = 0;
    look.borderOpacity = 1;
    stopAnimation(backdropFade_);
    look.backdropAlpha = 0;
    look.tintAlpha = 0;
    if (framed) {
        startBackdrop(*display);
    }
    if (shadow > 0) {
        canvas_->makeShadow(target.rect.size, target.radius);
    }
    look.panelAlpha = 1;
    canvas_->update();
    panel_->orderFront();
    // In the same moment the bubble turns transparent, so the picture seems to leave it.
    camera_->setCoveredByPresenter(true);

    if (framed) {
        fadeBackdrop(1, backdropInSeconds);
    }
    fly(target, 0, shadow, [this](bool latest) {
        if (latest) {
            busy_ = false;
        }
    });
    showNameTag(target);
}

void PresenterWindow::exit(std::function<void()> then) {
    const auto finish = [then] {
        if (then) {
            then();
        }
    };
    if (!full_ || busy_ || !panel_ || canvas_ == nullptr) {
        finish();
        return;
    }
    if (panel_->screen() == nullptr && !Screens::main()) {
        finish();
        return;
    }
    hideNameTag();
    busy_ = true;
    full_ = false;

    const std::optional<PresenterCamera::Bubble> bubble =
        camera_ != nullptr ? camera_->captureInfoIgnoringCover() : std::nullopt;
    const auto done = [this, finish](bool latest) {
        if (latest) {
            giveBackPicture();
            if (camera_ != nullptr) {
                camera_->setCoveredByPresenter(false);
            }
            if (panel_ && !keptMapped_) {
                panel_->orderOut();
            } else if (canvas_ != nullptr) {
                canvas_->look.panelAlpha = 0;
                canvas_->update();
            }
            busy_ = false;
        }
        finish();
    };
    if (!bubble) {
        // The bubble was hidden meanwhile: nothing to fly back into.
        fadePanelOut(done);
        return;
    }
    fadeBackdrop(0, backdropOutSeconds);
    fly(bubbleBox(*bubble, displayFrame_), 1, 0, done);
}

void PresenterWindow::toggle(const Screen& screen) {
    if (full_) {
        exit(nullptr);
    } else {
        enter(screen, std::nullopt);
    }
}

void PresenterWindow::reset() {
    PresenterWindow& self = shared();
    self.hideNameTag();
    self.full_ = false;
    self.busy_ = false;
    self.keptMapped_ = false;
    ++self.backdropGeneration_;
    if (self.panel_) {
        self.panel_->orderOut();
    }
    self.giveBackPicture();
    if (self.canvas_ != nullptr) {
        stopAnimation(self.backdropImageFade_);
        self.canvas_->setBackdrop(QImage());
        self.canvas_->look.backdropImageAlpha = 0;
    }
    if (self.camera_ != nullptr) {
        self.camera_->setCoveredByPresenter(false);
    }
}

void PresenterWindow::startMotion(QVariantAnimation* animation, std::function<void(bool latest)> done) {
    // A flight still under way ends now; its completion learns that it was overtaken.
    const int generation = ++motionGeneration_;
    if (motion_) {
        QObject::disconnect(motion_, &QVariantAnimation::finished, nullptr, nullptr);
        motion_->stop();
    }
    if (motionDone_) {
        QTimer::singleShot(0, canvas_, [old = std::move(motionDone_)] { old(false); });
    }
    motion_ = animation;
    motionDone_ = done;
    QObject::connect(animation, &QVariantAnimation::finished, canvas_, [this, generation] {
        if (generation != motionGeneration_ || !motionDone_) {
            return;
        }
        // The completion runs as its own step on the GUI thread, not inside the animation's signal.
        QTimer::singleShot(0, canvas_, [this, generation, done = std::move(motionDone_)] {
            done(generation == motionGeneration_);
        });
        motionDone_ = nullptr;
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PresenterWindow::fly(const Box& to, double borderOpacity, double shadowOpacity,
                          std::function<void(bool latest)> done) {
    const PresenterLook from = canvas_->look;
    auto* animation = progressAnimation(canvas_, flightSeconds, flightCurve(), [this, from, to, borderOpacity,
                                                                                 shadowOpacity](double p) {
        PresenterLook& look = canvas_->look;
        look.box = mix(from.box, to.rect, p);
        look.radius = mix(from.radius, to.radius, p);
        look.borderOpacity = mix(from.borderOpacity, borderOpacity, p);
        look.shadowOpacity = mix(from.shadowOpacity, shadowOpacity, p);
        canvas_->update();
    });
    startMotion(animation, std::move(done));
}

void PresenterWindow::fadePanelOut(std::function<void(bool latest)> done) {
    const double from = canvas_->look.panelAlpha;
    auto* animation = progressAnimation(canvas_, fadeOutSeconds, QEasingCurve(QEasingCurve::Linear), [this, from](double p) {
        canvas_->look.panelAlpha = mix(from, 0, p);
        canvas_->update();
    });
    startMotion(animation, std::move(done));
}

void PresenterWindow::fadeBackdrop(double to, double seconds) {
    stopAnimation(backdropFade_);
    const double fromBackdrop = canvas_->look.backdropAlpha;
    const double fromTint = canvas_->look.tintAlpha;
    backdropFade_ = progressAnimation(canvas_, seconds, flightCurve(), [this, fromBackdrop, fromTint, to](double p) {
        canvas_->look.backdropAlpha = mix(fromBackdrop, to, p);
        canvas_->look.tintAlpha = mix(fromTint, to, p);
        canvas_->update();
    });
    backdropFade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void PresenterWindow::showNameTag(const Box& box) {
    const std::optional<NameTag::Text> text = NameTag::current();
    if (!text) {
        hideNameTag();
        return;
    }
    const NameTagLayout layout = nameTagLayout(box);
    const double scale = panel_ ? panel_->devicePixelRatioF() : 2.0;
    const std::optional<NameTag::Image> tag =
        NameTag::image(text->name, text->role, layout.size, layout.maxWidth, scale);
    if (!tag) {
        return;
    }
    stopAnimation(nameFade_);
    canvas_->setNameTag(tag->image);
    canvas_->look.nameFrame = Rect(box.rect.minX() + layout.margin, box.rect.minY() + layout.margin,
                                   tag->size.width, tag->size.height);
    canvas_->look.nameOpacity = 0;
    // Starts to show when 70 % of the flight is over; fully there shortly after the box has landed.
    constexpr double total = nameDelaySeconds + nameFadeInSeconds;
    nameFade_ = progressAnimation(canvas_, total, QEasingCurve(QEasingCurve::Linear), [this](double p) {
        canvas_->look.nameOpacity = std::clamp((p * total - nameDelaySeconds) / nameFadeInSeconds, 0.0, 1.0);
        canvas_->update(canvas_->widgetRect(canvas_->look.nameFrame).toAlignedRect());
    });
    nameFade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void PresenterWindow::hideNameTag() {
    if (canvas_ == nullptr) {
        return;
    }
    stopAnimation(nameFade_);
    const double from = canvas_->look.nameOpacity;
    if (from <= 0) {
        return;
    }
    nameFade_ = progressAnimation(canvas_, nameFadeOutSeconds, QEasingCurve(QEasingCurve::Linear), [this, from](double p) {
        canvas_->look.nameOpacity = mix(from, 0, p);
        canvas_->update(canvas_->widgetRect(canvas_->look.nameFrame).toAlignedRect());
    });
    nameFade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void PresenterWindow::lendPicture() {
    if (lent_ || camera_ == nullptr) {
        return;
    }
    lent_ = true;
    picture_ = camera_->lendPreview();
    pictureKey_ = 0;
    refreshPicture();
    pictureTimer_ = std::make_unique<QTimer>();
    pictureTimer_->setInterval(pictureMilliseconds);
    QObject::connect(pictureTimer_.get(), &QTimer::timeout, [this] { refreshPicture(); });
    pictureTimer_->start();
}

void PresenterWindow::giveBackPicture() {
    if (!lent_) {
        return;
    }
    lent_ = false;
    picture_ = nullptr;
    pictureTimer_.reset();
    if (canvas_ != nullptr) {
        canvas_->setPicture(QImage());
    }
    if (camera_ != nullptr) {
        camera_->takeBackPreview();
    }
}

void PresenterWindow::refreshPicture() {
    if (!picture_ || canvas_ == nullptr) {
        return;
    }
    const QImage frame = picture_();
    if (frame.cacheKey() == pictureKey_) {
        return;
    }
    pictureKey_ = frame.cacheKey();
    canvas_->setPicture(frame);
    if (panel_ && panel_->isVisible()) {
        canvas_->update(canvas_->widgetRect(canvas_->look.box).toAlignedRect());
    }
}

void PresenterWindow::startBackdrop(const Screen& screen) {
    const int generation = ++backdropGeneration_;
    auto snapshot = std::make_shared<ScreenSnapshot>(screen.displayID, DoduzezWindow::shared().windowID());
    backdropLoop(generation, std::move(snapshot));
}

QCoro::Task<> PresenterWindow::backdropLoop(int generation, std::shared_ptr<ScreenSnapshot> snapshot) {
    bool first = true;
    for (;;) {
        QImage picture;
        try {
            QFuture<QImage> work = runOnPool([snapshot, blur = blur_] {
                const QImage shot = snapshot->capture();
                return shot.isNull() ? QImage() : blur->render(shot);
            });
            picture = co_await work;
        } catch (...) {
            picture = QImage();
        }
        // Checked on the GUI thread in the same step as the update, so an exit or reset cannot slip in between.
        if (!full_ || generation != backdropGeneration_ || canvas_ == nullptr) {
            co_return;
        }
        if (!picture.isNull()) {
            canvas_->setBackdrop(picture);
            if (first) {
                stopAnimation(backdropImageFade_);
                const double from = canvas_->look.backdropImageAlpha;
                backdropImageFade_ = progressAnimation(canvas_, backdropCrossfadeSeconds,
                                                       QEasingCurve(QEasingCurve::InOutQuad), [this, from](double p) {
                                                           canvas_->look.backdropImageAlpha = mix(from, 1, p);
                                                           canvas_->update();
                                                       });
                backdropImageFade_->start(QAbstractAnimation::DeleteWhenStopped);
                first = false;
            } else {
                canvas_->look.backdropImageAlpha = 1;
            }
            canvas_->update();
        }
        co_await QCoro::sleepFor(std::chrono::seconds(1));
    }
}

} // namespace zelvo
