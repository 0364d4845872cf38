#include "cameras/PhoneWindowController.h"

#include "cameras/PhoneManager.h"
#include "cameras/PhoneView.h"
#include "cameras/RememberedPlace.h"
#include "settings/Prefs.h"
#include "theme/ActionItem.h"

#include <QEvent>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

double heightFraction(BubbleSize size) {
    switch (size) {
    case BubbleSize::s:
        return 0.5;
    case BubbleSize::m:
        return 0.68;
    case BubbleSize::l:
        return 0.9;
    }
    return 0.68;
}

// The screen that holds most of the rectangle; none when it lies on no screen.
std::optional<Screen> screenOf(const Rect& frame) {
    std::optional<Screen> best;
    double bestArea = 0;
    for (const Screen& screen : Screens::all()) {
        const Rect common = screen.frame.intersection(frame);
        const double area = common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

const RememberedPlace& place() {
    static const RememberedPlace remembered(QStringLiteral("celularX"), QStringLiteral("celularY"));
    return remembered;
}

} // namespace

PhoneWindowController& PhoneWindowController::shared() {
    static auto* instance = new PhoneWindowController();
    return *instance;
}

PhoneWindowController::PhoneWindowController() : prefs_(Prefs::shared()), phone_(PhoneManager::shared()) {
    auto* panel = new FloatingPanel(FloatingPanel::floatingLevel);
    panel->setObjectName(QStringLiteral("phoneWindow"));
    panel->setWindowTitle(QStringLiteral("Celular"));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setMovableByBackground(true);
    panel_ = panel;
    setFrame(Rect(0, 0, initialWidth, initialHeight));
    auto* view = new PhoneView(phone_.preview(), panel);
    view->setGeometry(panel->rect());
    view_ = view;

    // The view fills the panel, and the teacher's moves are remembered.
    struct Fill : QObject {
        QWidget* view;
        Fill(QWidget* v, QObject* parent) : QObject(parent), view(v) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) {
                view->setGeometry(static_cast<QWidget*>(watched)->rect());
            }
            return false;
        }
    };
    panel->installEventFilter(new Fill(view, panel));
    RememberedPlace::watchMoves(panel, [this] { moved(); });

    view->onDoubleClick = [this] {
        prefs_.phoneSize = next(prefs_.phoneSize);
        applySize();
    };
    view->menuProvider = [this] { return makeMenu(); };
    view->setConnected(phone_.deviceName->has_value());
    phone_.deviceName.observe(this, [this](const std::optional<QString>& name) {
        if (view_) {
            view_->setConnected(name.has_value());
        }
    });
    phone_.aspect.observe(this, [this](const double&) { applySize(); });
}

void PhoneWindowController::show() {
    phone_.start();
    panel_->setWindowOpacity(1);
    applySize();
    if (!panel_->isVisible()) {
        placeInitially();
        panel_->orderFront();
    }
    visible = true;
}

void PhoneWindowController::hide() {
    orderOut();
    visible = false;
    phone_.stop();
}

void PhoneWindowController::toggle() {
    if (visible) {
        hide();
    } else {
        show();
    }
}

void PhoneWindowController::orderOut() { panel_->orderOut(); }

uint32_t PhoneWindowController::windowID() const { return panel_->windowNumber(); }

void PhoneWindowController::keep(const Screen& screen) {
    if (!panel_->isVisible() || panel_->frame().intersects(screen.frame)) {
        return;
    }
    const Rect frame = panel_->frame();
    const Rect& vf = screen.visibleFrame;
    setFrame(Rect(vf.maxX() - frame.width() - 30, vf.midY() - frame.height() / 2, frame.width(), frame.height()));
}

void PhoneWindowController::buildAhead() { panel_->buildAhead(); }

void PhoneWindowController::prepareForCapture() {
    if (panel_->isVisible()) {
        return;
    }
    applySize();
    placeInitially();
    panel_->setWindowOpacity(0);
    panel_->orderFront();
}

void PhoneWindowController::park() {
    if (visible) {
        return;
    }
    panel_->orderOut();
    panel_->setWindowOpacity(1);
}

std::optional<ZoomProcessor::BubbleInfo> PhoneWindowController::captureInfo() const {
    if (!panel_->isVisible()) {
        return std::nullopt;
    }
    const Rect frame = panel_->frameOnScreen();
    return ZoomProcessor::BubbleInfo(frame.insetBy(PhoneView::pad, PhoneView::pad), false, 0.16, std::nullopt, frame,
                                     2);
}

Size PhoneWindowController::sizeFor(double screenHeight, BubbleSize size, double aspect) {
    const double h = std::round(screenHeight * heightFraction(size));
    const double a = std::clamp(aspect, 0.3, 1.8);
    return {std::round((h - 2 * PhoneView::pad) * a) + 2 * PhoneView::pad, h};
}

void PhoneWindowController::applySize() {
    const Rect current = panel_->frame();
    std::optional<Screen> screen = screenOf(current);
    if (!screen) {
        screen = Screens::main();
    }
    const Size size = sizeFor(screen ? screen->visibleFrame.height() : 900, prefs_.phoneSize, phone_.aspect);
    const double w = size.width;
    const double h = size.height;
    double x = current.midX() - w / 2;
    double y = current.midY() - h / 2;
    if (screen) {
        const Rect& vf = screen->visibleFrame;
        x = std::min(std::max(x, vf.minX()), vf.maxX() - w);
        y = std::min(std::max(y, vf.minY()), vf.maxY() - h);
    }
    setFrame(Rect(x, y, w, h));
}

void PhoneWindowController::placeInitially() {
    const Rect frame = panel_->frame();
    if (const auto stored = place().frame(frame.size)) {
        setFrame(Rect(stored->origin, frame.size));
        return;
    }
    const std::optional<Screen> screen = RememberedPlace::mainOrFirstScreen();
    if (!screen) {
        return; // nowhere to go: the panel stays where it is
    }
    // Vertically centred, its right edge 440 points left of the usable area's, clear of the camera bubble.
    const Rect& vf = screen->visibleFrame;
    setFrame(Rect(vf.maxX() - frame.width() - 390 - 50, vf.midY() - frame.height() / 2, frame.width(),
                  frame.height()));
}

void PhoneWindowController::setFrame(const Rect& frame) {
    // A shown window reports the move at once, from inside this call.
    placing_ = true;
    panel_->setFrame(frame);
    placing_ = false;
    const Point origin = panel_->frame().origin;
    placedAt_.push_back(origin);
    if (placedAt_.size() > 8) {
        placedAt_.pop_front();
    }
    // A hidden window is placed afresh when it shows: only a shown one keeps a place the teacher chose.
    if (panel_->isVisible() && place().origin()) {
        place().store(origin);
    }
}

void PhoneWindowController::moved() {
    const Point origin = panel_->frame().origin;
    if (placing_ || !panel_->isVisible() ||
        std::find(placedAt_.begin(), placedAt_.end(), origin) != placedAt_.end()) {
        return;
    }
    placedAt_.clear();
    place().store(origin);
}

QMenu* PhoneWindowController::makeMenu() {
    auto* menu = new QMenu();
    menu->addAction(ActionItem::heading(phone_.deviceName->value_or(QStringLiteral("Celular sin conectar")), menu));
    menu->addSeparator();
    for (const BubbleSize size : allCases<BubbleSize>()) {
        auto* item = new ActionItem(
            QStringLiteral("Tamaño ") + rawValue(size).toUpper(),
            [this, size] {
                prefs_.phoneSize = size;
                applySize();
            },
            menu);
        item->setCheckable(true);
        item->setChecked(prefs_.phoneSize == size);
        menu->addAction(item);
    }
    menu->addSeparator();
    menu->addAction(new ActionItem(QStringLiteral("Ocultar el celular"),
                                   [this] {
                                       orderOut();
                                       visible = false;
                                       phone_.stop();
                                   },
                                   menu));
    return menu;
}

} // namespace zelvo
