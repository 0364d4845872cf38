#include "presenter/SpotlightOverlay.h"

#include "platform/core/HostClock.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/input/InputMonitor.h"
#include "presenter/PointerBubble.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr int overlayLevel = 2;
constexpr int tickMilliseconds = 16; // 1/60 s, rounded down so that no frame is skipped
constexpr double spotEasing = 0.45;
constexpr double alphaEasing = 0.14;
constexpr double alphaFloor = 0.003;
constexpr double innerFraction = 0.17; // of the view's height
constexpr double outerFactor = 1.45;   // of the inner radius
constexpr double bubbleSpan = 4.2;     // bubble picture side, in bubble radii

const QColor dim(0, 0, 0, 158); // black at 0.62

QRectF viewRect(const Rect& rect, double viewHeight) {
    return {rect.minX(), viewHeight - rect.maxY(), rect.width(), rect.height()};
}

// Edges rounded to whole points one by one, so that rectangles sharing an edge still meet exactly and
// no hairline of undimmed screen shows between the hole and the sides.
QRect snapped(const QRectF& rect) {
    const int left = static_cast<int>(std::lround(rect.left()));
    const int top = static_cast<int>(std::lround(rect.top()));
    const int right = static_cast<int>(std::lround(rect.right()));
    const int bottom = static_cast<int>(std::lround(rect.bottom()));
    return {left, top, right - left, bottom - top};
}

} // namespace

// The panel's content: the dimming with its hole and the click bubble, painted from what the overlay's
// tick leaves in it. GUI thread.
class PointerFXView : public QWidget {
public:
    explicit PointerFXView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool spotHidden = true;
    double spotOpacity = 0;
    SpotlightOverlay::SpotGeometry spot; // the sides are the dim around spot.hole
    QImage holeImage;

    bool bubbleHidden = true;
    Rect bubble;
    QImage bubbleImage;

protected:
    void paintEvent(QPaintEvent*) override {
        if (spotHidden && bubbleHidden) {
            return;
        }
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const double height = this->height();
        if (!spotHidden) {
            painter.setOpacity(spotOpacity);
            for (const Rect& side : spot.sides) {
                if (!side.isEmpty()) {
                    painter.fillRect(snapped(viewRect(side, height)), dim);
                }
            }
            if (!holeImage.isNull()) {
                painter.drawImage(snapped(viewRect(spot.hole, height)), holeImage);
            }
            painter.setOpacity(1);
        }
        if (!bubbleHidden && !bubbleImage.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(viewRect(bubble, height), bubbleImage);
        }
    }
};

SpotlightOverlay::SpotlightOverlay() = default;

SpotlightOverlay& SpotlightOverlay::shared() {
    static auto* instance = new SpotlightOverlay();
    return *instance;
}

SpotlightOverlay::SpotGeometry SpotlightOverlay::spotGeometry(const Rect& bounds, Point center) {
    SpotGeometry geometry;
    geometry.inner = innerFraction * bounds.height();
    geometry.outer = outerFactor * geometry.inner;
    const double side = 2 * geometry.outer;
    const Rect q(center.x - geometry.outer, center.y - geometry.outer, side, side);
    geometry.hole = q;
    geometry.sides = {
        Rect(bounds.minX(), q.maxY(), bounds.width(), std::max(bounds.maxY() - q.maxY(), 0.0)),
        Rect(bounds.minX(), bounds.minY(), bounds.width(), std::max(q.minY() - bounds.minY(), 0.0)),
        Rect(bounds.minX(), q.minY(), std::max(q.minX() - bounds.minX(), 0.0), q.height()),
        Rect(q.maxX(), q.minY(), std::max(bounds.maxX() - q.maxX(), 0.0), q.height()),
    };
    return geometry;
}

Rect SpotlightOverlay::bubbleFrame(const Rect& bounds, Point mouse) {
    const double radius = bounds.height() * PointerBubble::radiusFraction;
    const double side = std::ceil(bubbleSpan * radius);
    return {mouse.x - side / 2, mouse.y - side / 2, side, side};
}

void SpotlightOverlay::makePanel() {
    if (panel_) {
        return;
    }
    const std::optional<Screen> main = Screens::main();
    panelFrame_ = main ? main->frame : Rect();
    auto* panel = new FloatingPanel(overlayLevel);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setIgnoresMouseEvents(true);
    panel->setUnmanaged(true);
    panel->setOnAllDesktops(true);
    panel->setWindowTitle(QStringLiteral("Zelvo Studio"));
    panel->setFrame(panelFrame_);
    view_ = new PointerFXView(panel);
    view_->setGeometry(0, 0, static_cast<int>(panelFrame_.width()), static_cast<int>(panelFrame_.height()));
    panel_ = panel;
}

void SpotlightOverlay::buildAhead() {
    SpotlightOverlay& self = shared();
    self.makePanel();
    self.panel_->windowNumber();
}

void SpotlightOverlay::prepare(const Screen& screen) {
    SpotlightOverlay& self = shared();
    self.makePanel();
    self.panelFrame_ = screen.frame;
    self.panel_->setFrame(screen.frame);
    self.view_->setGeometry(0, 0, static_cast<int>(screen.frame.width()), static_cast<int>(screen.frame.height()));
    self.panel_->orderFront();
}

void SpotlightOverlay::park() {
    SpotlightOverlay& self = shared();
    if (self.panel_ && !self.active_) {
        self.panel_->orderOut();
    }
}

void SpotlightOverlay::start(const Screen& screen, bool bubbles) {
    SpotlightOverlay& self = shared();
    self.makePanel();
    if (self.view_ == nullptr) {
        return;
    }
    self.active_ = true;
    self.bubbles_ = bubbles;
    self.gesture_.reset();
    self.colors_ = PointerBubble::paletteColors();

    self.panelFrame_ = screen.frame;
    self.panel_->setFrame(screen.frame);
    self.view_->setGeometry(0, 0, static_cast<int>(screen.frame.width()), static_cast<int>(screen.frame.height()));
    if (auto monitor = InputMonitor::shared()) {
        const Point pointer = monitor->mouseLocation();
        self.effects_.spotCenter = {pointer.x - screen.frame.minX(), pointer.y - screen.frame.minY()};
    }
    // The panel is ordered front by the tick once it has something to show: without a compositing manager a
    // full-screen transparent window would hide the whole screen behind black.

    // A plain QTimer keeps firing while a menu or a drag runs its own event loop.
    self.timer_ = std::make_unique<QTimer>();
    self.timer_->setTimerType(Qt::PreciseTimer);
    self.timer_->setInterval(tickMilliseconds);
    QObject::connect(self.timer_.get(), &QTimer::timeout, [] { shared().tick(HostClock::now()); });
    self.timer_->start();
}

bool SpotlightOverlay::isPanelShown() const {
    return panel_ && panel_->isVisible();
}

void SpotlightOverlay::setSpotlight(bool on) {
    spotlight_ = on;
}

void SpotlightOverlay::stop() {
    SpotlightOverlay& self = shared();
    self.active_ = false;
    self.spotlight_ = false;
    self.timer_.reset();
    self.effects_.bubbleStart.reset();
    self.effects_.spotAlpha = 0;
    self.effects_.drewSomething = false;
    if (self.view_ != nullptr) {
        self.view_->spotHidden = true;
        self.view_->bubbleHidden = true;
        self.view_->bubbleImage = QImage();
        self.view_->update();
    }
    if (self.panel_) {
        self.panel_->orderOut();
    }
}

void SpotlightOverlay::tick(double now) {
    if (!panel_ || view_ == nullptr) {
        return;
    }
    const std::shared_ptr<InputMonitor> monitor = InputMonitor::shared();
    const Point pointer = monitor ? monitor->trackedMouseLocation() : Point{};
    const Point m{pointer.x - panelFrame_.minX(), pointer.y - panelFrame_.minY()};

    if (bubbles_ && gesture_.add(m, now, panelFrame_.height())) {
        effects_.bubbleStart = now;
        if (onCircle) {
            onCircle(now);
        }
    }
    effects_.mouse = m;
    effects_.spotCenter.x += (m.x - effects_.spotCenter.x) * spotEasing;
    effects_.spotCenter.y += (m.y - effects_.spotCenter.y) * spotEasing;

    const double target = spotlight_ ? 1 : 0;
    double alpha = effects_.spotAlpha + (target - effects_.spotAlpha) * alphaEasing;
    if (alpha < alphaFloor) {
        alpha = 0;
    }
    effects_.spotAlpha = alpha;

    const bool bubbleVisible = effects_.bubbleStart && PointerBubble::isVisible(now - *effects_.bubbleStart);
    const bool needs = effects_.spotAlpha > 0 || bubbleVisible;
    if (!needs && !effects_.drewSomething) {
        return;
    }
    effects_.drewSomething = needs;
    updateView(bubbleVisible, now);
}

void SpotlightOverlay::updateView(bool bubbleVisible, double now) {
    PointerFXView& view = *view_;
    const Rect bounds(0, 0, view.width(), view.height());
    const double scale = panel_->devicePixelRatioF();

    view.spotHidden = effects_.spotAlpha <= 0;
    if (effects_.spotAlpha > 0) {
        const SpotGeometry geometry = spotGeometry(bounds, effects_.spotCenter);
        if (effects_.holeKey != geometry.inner) {
            effects_.holeKey = geometry.inner;
            const int pixels = static_cast<int>(std::ceil(2 * geometry.outer * scale));
            QImage hole(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            if (!hole.isNull()) {
                hole.fill(Qt::transparent);
                const QPointF middle(pixels / 2.0, pixels / 2.0);
                QRadialGradient gradient(middle, geometry.outer * scale);
                gradient.setSpread(QGradient::PadSpread); // the dim reaches the square's corners
                gradient.setColorAt(geometry.inner / geometry.outer, QColor(0, 0, 0, 0));
                gradient.setColorAt(1, dim);
                QPainter painter(&hole);
                painter.fillRect(hole.rect(), gradient);
                painter.end();
                view.holeImage = hole;
            }
        }
        view.spotOpacity = effects_.spotAlpha;
        view.spot = geometry;
    }

    if (bubbleVisible) {
        const double radius = bounds.height() * PointerBubble::radiusFraction;
        const Rect frame = bubbleFrame(bounds, effects_.mouse);
        const double side = frame.width();
        const int pixels = static_cast<int>(side * scale);
        if (view.bubbleImage.width() != pixels) {
            view.bubbleImage = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        }
        if (!view.bubbleImage.isNull()) {
            view.bubbleImage.fill(Qt::transparent);
            QPainter painter(&view.bubbleImage);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(0, pixels);
            painter.scale(scale, -scale);
            PointerBubble::draw(painter, QPointF(side / 2, side / 2), radius, now - *effects_.bubbleStart, colors_);
        }
        view.bubble = frame;
        view.bubbleHidden = false;
    } else if (!view.bubbleHidden) {
        view.bubbleHidden = true;
        view.bubbleImage = QImage();
    }
    view.update();
    showPanelFor(view);
}

void SpotlightOverlay::showPanelFor(const PointerFXView& view) {
    if (view.spotHidden && view.bubbleHidden) {
        panel_->orderOut();
        return;
    }
    if (!panel_->isVisible()) {
        panel_->orderFront();
    }
}

} // namespace zelvo
