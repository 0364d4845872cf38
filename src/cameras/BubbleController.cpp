#include "cameras/BubbleController.h"

#include "cameras/CameraManager.h"
#include "cameras/RememberedPlace.h"
#include "platform/core/MainQueue.h"
#include "presenter/NameTag.h"
#include "settings/Prefs.h"
#include "theme/ActionItem.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace zelvo {

namespace {

constexpr double panelPad = 2 * BubbleView::pad;
constexpr double captureInset = 15;

const RememberedPlace& place() {
    static const RememberedPlace remembered(QStringLiteral("bubbleX"), QStringLiteral("bubbleY"));
    return remembered;
}

} // namespace

BubbleController& BubbleController::shared() {
    static auto* instance = new BubbleController();
    return *instance;
}

BubbleController::BubbleController() : prefs_(Prefs::shared()) {
    panel_ = std::make_unique<FloatingPanel>(FloatingPanel::floatingLevel);
    glide_ = new QVariantAnimation(this);
    glide_->setDuration(200);
    glide_->setStartValue(0.0);
    glide_->setEndValue(1.0);
    glide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const auto lerp = [t](double a, double b) { return a + (b - a) * t; };
        panel_->setFrame(Rect(lerp(glideFrom_.minX(), glideTo_.minX()), lerp(glideFrom_.minY(), glideTo_.minY()),
                              lerp(glideFrom_.width(), glideTo_.width()),
                              lerp(glideFrom_.height(), glideTo_.height())));
    });

    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setMovableByBackground(true);
    panel_->setOnAllDesktops(true);
    panel_->setWindowTitle(QStringLiteral("Cámara"));
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new BubbleView(CameraManager::shared().preview(), panel_.get());
    layout->addWidget(view_);
    setPanelFrame(Rect(0, 0, 220, 220), false);
    RememberedPlace::watchMoves(panel_.get(), [this] {
        savePosition();
        if (controlsAttached_) {
            positionControls();
        }
    });

    hideWork_.setSingleShot(true);
    hideWork_.setInterval(700);
    connect(&hideWork_, &QTimer::timeout, this, [this] {
        if (controls_) {
            controlsAttached_ = false;
            controls_->orderOut();
        }
    });

    QPointer<BubbleController> self(this);
    view_->onDoubleClick = [self] {
        if (self && !self->cameraOnly_) {
            self->prefs_.bubbleSize = next(self->prefs_.bubbleSize);
            self->applyPrefs();
        }
    };
    view_->menuProvider = [self]() -> QMenu* { return self ? self->makeMenu() : new QMenu(); };
    view_->onHover = [self](bool inside) {
        if (self) {
            self->overBubble_ = inside;
            self->updateControls();
        }
    };
    controlsModel_.onSize = [self](BubbleSize size) {
        if (self) {
            self->prefs_.bubbleSize = size;
            self->applyPrefs();
            self->positionControls();
        }
    };
    controlsModel_.onClose = [self] {
        if (self) {
            self->userHidden = true;
            self->hideControls(true);
            self->panel_->orderOut();
        }
    };
    controlsModel_.onHover = [self](bool inside) {
        if (self) {
            self->overControls_ = inside;
            self->updateControls();
        }
    };

    CameraManager& camera = CameraManager::shared();
    camera.level.observe(this, [this](double level) { view_->setLevel(level); });
    camera.hasVideo.observe(this, [self](bool) {
        // A camera that has just come alive is mirrored as the setting says.
        MainQueue::async([self] {
            if (self) {
                self->view_->setMirrored(self->prefs_.mirror);
            }
        });
    });
}

void BubbleController::show() {
    userHidden = false;
    applyPrefs();
    if (!panel_->isVisible()) {
        placeInitially();
        panel_->orderFront();
    }
}

void BubbleController::hide() {
    hideControls(true);
    if (isResizing()) {
        setPanelFrame(glideTo_, false);
    }
    panel_->orderOut();
}

bool BubbleController::wantsShown() const {
    return panel_->isVisible();
}

void BubbleController::toggleUserVisibility() {
    if (panel_->isVisible()) {
        userHidden = true;
        hideControls(true);
        panel_->orderOut();
    } else if (CameraManager::shared().hasVideo) {
        show();
    }
}

void BubbleController::applyPrefs() {
    view_->setShape(prefs_.bubbleShape);
    view_->applyRingLook(prefs_);
    view_->setMirrored(prefs_.mirror);
    view_->setNameTag(NameTag::current(prefs_));
    if (cameraOnly_) {
        return;
    }

    const Size shape = size(prefs_.bubbleShape.get(), diameter(prefs_.bubbleSize));
    const double w = shape.width + panelPad;
    const double h = shape.height + panelPad;
    // A glide under way counts as done: the new size is centred where the last one was headed.
    const Rect current = isResizing() ? glideTo_ : panel_->frame();
    Rect target(current.midX() - w / 2, current.midY() - h / 2, w, h);

    std::optional<Screen> screen;
    for (const Screen& candidate : Screens::all()) {
        if (candidate.frame.intersects(target)) {
            screen = candidate;
            break;
        }
    }
    if (!screen) {
        screen = Screens::main();
    }
    if (screen) {
        const Rect vf = screen->visibleFrame;
        target.origin.x = std::min(std::max(target.origin.x, vf.minX()), vf.maxX() - w);
        target.origin.y = std::min(std::max(target.origin.y, vf.minY()), vf.maxY() - h);
    }
    // The change glides only while the bubble is on screen.
    setPanelFrame(target, panel_->isVisible());
}

void BubbleController::setPanelFrame(const Rect& frame, bool animate) {
    glide_->stop();
    if (!animate) {
        panel_->setFrame(frame);
        return;
    }
    glideFrom_ = panel_->frame();
    glideTo_ = frame;
    glide_->start();
}

bool BubbleController::isResizing() const {
    return glide_->state() == QAbstractAnimation::Running;
}

void BubbleController::placeInitially() {
    Rect frame = panel_->frame();
    if (const auto stored = place().frame(frame.size)) {
        frame.origin = stored->origin;
        setPanelFrame(frame, false);
        return;
    }
    // With no screen at all the panel stays where it is.
    if (const auto screen = RememberedPlace::mainOrFirstScreen()) {
        frame.origin = Point{screen->visibleFrame.minX() + 40, screen->visibleFrame.minY() + 40};
        setPanelFrame(frame, false);
    }
}

void BubbleController::savePosition() {
    if (cameraOnly_) {
        return;
    }
    place().store(panel_->frame().origin);
}

void BubbleController::setCoveredByPresenter(bool covered) {
    covered_ = covered;
    if (covered) {
        hideControls(true);
    }
    panel_->setWindowOpacity(covered ? 0.0 : 1.0);
}

uint32_t BubbleController::windowID() const {
    return panel_->windowNumber();
}

void BubbleController::keep(const Screen& screen) {
    if (!panel_->isVisible() || panel_->frame().intersects(screen.frame)) {
        return;
    }
    Rect frame = panel_->frame();
    frame.origin = Point{screen.visibleFrame.minX() + 40, screen.visibleFrame.minY() + 40};
    setPanelFrame(frame, false);
}

void BubbleController::enterCameraOnly(const Screen& screen) {
    if (cameraOnly_) {
        return;
    }
    cameraOnly_ = true;
    savedFrame_ = isResizing() ? glideTo_ : panel_->frame();
    hideControls(true);
    view_->setCameraOnly(true);
    const Rect vf = screen.visibleFrame;
    setPanelFrame(Rect(vf.midX() - 480, vf.midY() - 270 + 30, 960, 540), true);
    panel_->orderFront();
}

void BubbleController::exitCameraOnly() {
    if (!cameraOnly_) {
        return;
    }
    cameraOnly_ = false;
    view_->setCameraOnly(false);
    if (savedFrame_) {
        setPanelFrame(*savedFrame_, false);
    }
}

void BubbleController::bringToFront() {
    if (panel_->isVisible()) {
        panel_->orderFront();
    }
}

std::optional<ZoomProcessor::BubbleInfo> BubbleController::captureInfo() const {
    if (covered_) {
        return std::nullopt;
    }
    return captureInfoIgnoringCover();
}

std::optional<ZoomProcessor::BubbleInfo> BubbleController::captureInfoIgnoringCover() const {
    if (!panel_->isVisible() || cameraOnly_) {
        return std::nullopt;
    }
    const Rect frame = panel_->frameOnScreen();
    std::optional<Rect> label;
    if (const auto name = view_->nameFrame()) {
        // The view's rectangle is top-down inside the panel; the screen's points run bottom-up.
        label = Rect(frame.minX() + name->x(), frame.minY() + (frame.height() - name->bottom()), name->width(),
                     name->height());
    }
    return ZoomProcessor::BubbleInfo(frame.insetBy(captureInset, captureInset),
                                     prefs_.bubbleShape == BubbleShape::circle, prefs_.cornerFraction, label, frame,
                                     0);
}

std::shared_ptr<PreviewSurface> BubbleController::lendPreview() {
    return view_->lendPreview();
}

void BubbleController::takeBackPreview() {
    view_->takeBackPreview();
}

QMenu* BubbleController::makeMenu() {
    auto* menu = new QMenu();
    QPointer<BubbleController> self(this);
    // Every choice goes through its setting, then the bubble takes it up.
    const auto choice = [self](std::function<void(Prefs&)> change) {
        return [self, change = std::move(change)] {
            if (self) {
                change(self->prefs_);
                self->applyPrefs();
            }
        };
    };
    const auto add = [](QMenu* target, const QString& title, bool checked, std::function<void()> action) {
        auto* item = new ActionItem(title, std::move(action), target);
        item->setCheckable(true);
        item->setChecked(checked);
        target->addAction(item);
        return item;
    };

    for (const BubbleSize size : allCases<BubbleSize>()) {
        add(menu, QStringLiteral("Tamaño ") + rawValue(size).toUpper(), prefs_.bubbleSize == size,
            choice([size](Prefs& p) { p.bubbleSize = size; }));
    }
    menu->addSeparator();
    for (const BubbleShape shape : allCases<BubbleShape>()) {
        add(menu, title(shape), prefs_.bubbleShape == shape, choice([shape](Prefs& p) { p.bubbleShape = shape; }));
    }
    menu->addSeparator();

    const bool hasName = !prefs_.presenterName.get().trimmed().isEmpty();
    auto* name = add(menu,
                     hasName ? QStringLiteral("Mostrar mi nombre")
                             : QStringLiteral("Mostrar mi nombre (escríbelo en el panel de grabación)"),
                     hasName && prefs_.showName, [self] {
                         if (self) {
                             self->prefs_.showName = !self->prefs_.showName;
                             self->applyPrefs();
                             SecondBubbleController::shared().applyPrefs();
                         }
                     });
    name->setEnabled(hasName);
    menu->addSeparator();

    QMenu* border = menu->addMenu(QStringLiteral("Borde"));
    for (const RingStyle style : allCases<RingStyle>()) {
        add(border, title(style), prefs_.ringStyle == style, choice([style](Prefs& p) { p.ringStyle = style; }));
    }
    QMenu* colours = menu->addMenu(QStringLiteral("Colores del camaleón"));
    for (const ChameleonPalette palette : allCases<ChameleonPalette>()) {
        add(colours, title(palette), prefs_.chameleonPalette == palette, choice([palette](Prefs& p) {
                p.chameleonPalette = palette;
                p.ringStyle = RingStyle::chameleon;
            }));
    }
    menu->addSeparator();

    QMenu* weights = menu->addMenu(QStringLiteral("Grosor del borde"));
    for (const RingWeight weight : allCases<RingWeight>()) {
        add(weights, title(weight), prefs_.ringWeight == weight, choice([weight](Prefs& p) { p.ringWeight = weight; }));
    }
    if (prefs_.bubbleShape != BubbleShape::circle) {
        QMenu* corners = menu->addMenu(QStringLiteral("Esquinas"));
        const std::pair<const char*, double> choices[] = {
            {"Rectas", 0}, {"Suaves", 0.12}, {"Redondeadas", 0.22}, {"Muy redondeadas", 0.35}, {"Píldora", 0.5}};
        for (const auto& [label, value] : choices) {
            add(corners, QString::fromUtf8(label), std::abs(prefs_.cornerFraction - value) < 0.02,
                choice([value](Prefs& p) { p.cornerFraction = value; }));
        }
    }
    add(menu, QStringLiteral("Sombra suave"), prefs_.softShadow,
        choice([](Prefs& p) { p.softShadow = !p.softShadow; }));
    add(menu, QStringLiteral("Espejo"), prefs_.mirror, choice([](Prefs& p) { p.mirror = !p.mirror; }));
    return menu;
}

void BubbleController::makeControlsIfNeeded() {
    if (controls_) {
        return;
    }
    controls_ = std::make_unique<FloatingPanel>(FloatingPanel::floatingLevel);
    controls_->setAttribute(Qt::WA_TranslucentBackground);
    controls_->setWindowTitle(QStringLiteral("Controles de la cámara"));
    controls_->setOwner(panel_.get());
    auto* layout = new QVBoxLayout(controls_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    controlsView_ = new BubbleControlsView(prefs_, controlsModel_, controls_.get());
    layout->addWidget(controlsView_);
    const QSize fitting = controlsView_->fittingSize();
    controls_->setFrame(Rect(0, 0, fitting.width(), fitting.height()));
}

void BubbleController::updateControls() {
    if (cameraOnly_) {
        hideControls(true);
        return;
    }
    if (!overBubble_ && !overControls_) {
        hideControls(false);
        return;
    }
    hideWork_.stop();
    makeControlsIfNeeded();
    if (!panel_->isVisible()) {
        return;
    }
    controlsModel_.accent = view_->accentColor();
    positionControls();
    controls_->setWindowOpacity(1.0);
    // Once shown, the strip stays where it is: ordering it front on every hover would restack the windows
    // under the pointer, which reports a new hover.
    if (!controlsAttached_ || !controls_->isVisible()) {
        controls_->orderFront();
    }
    controlsAttached_ = true;
}

void BubbleController::positionControls() {
    if (!controls_) {
        return;
    }
    const Rect r = panel_->frame().insetBy(BubbleView::pad, BubbleView::pad);
    const double side = std::min(r.width(), r.height());
    const double button = std::clamp(std::round(side * 0.135), 18.0, 48.0);
    if (std::abs(controlsModel_.button - button) > 0.5) {
        controlsModel_.button = button;
        const QSize fitting = controlsView_->fittingSize();
        Rect frame = controls_->frame();
        frame.size = Size{static_cast<double>(fitting.width()), static_cast<double>(fitting.height())};
        controls_->setFrame(frame);
    }
    const double centre = prefs_.bubbleShape == BubbleShape::circle
                              ? r.minY() + side * 0.17
                              : r.minY() + std::max(button * 0.95, side * prefs_.cornerFraction * 0.45);
    const Rect frame = controls_->frame();
    controls_->setFrame(Rect(panel_->frame().midX() - frame.width() / 2, centre - frame.height() / 2, frame.width(),
                             frame.height()));
}

void BubbleController::hideControls(bool now) {
    hideWork_.stop();
    if (now) {
        if (controls_) {
            controlsAttached_ = false;
            controls_->orderOut();
        }
    } else {
        hideWork_.start();
    }
}

void BubbleController::prepareControlsForCapture() {
    makeControlsIfNeeded();
    if (!controlsAttached_) {
        controls_->setWindowOpacity(0.0);
        controls_->orderFront();
    }
}

void BubbleController::buildControlsAhead() {
    makeControlsIfNeeded();
    controls_->buildAhead();
}

void BubbleController::buildAhead() {
    if (panel_->isVisible() || cameraOnly_) {
        return;
    }
    applyPrefs();
    placeInitially();
    panel_->buildAhead();
}

void BubbleController::parkControls() {
    if (controls_ && !controlsAttached_) {
        controls_->orderOut();
        controls_->setWindowOpacity(1.0);
    }
}

} // namespace zelvo
