#include "presenter/DrawingView.h"

#include "platform/core/HostClock.h"
#include "presenter/ScreenDrawing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace zelvo {

namespace {

uint64_t freshSeed() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<uint64_t> range(1, 0x7FFFFFFFFFFFFFFFULL);
    return range(engine);
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

int64_t wrapped(int64_t index, int64_t count) { return ((index % count) + count) % count; }

QRectF spanned(QPointF a, QPointF b) {
    return {QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QSizeF(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()))};
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * alpha, 0.0, 1.0)));
    return color;
}

QPen roundPen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::RoundCap) {
    return {QBrush(color), width, Qt::SolidLine, cap, Qt::RoundJoin};
}

// Two wobbly strokes from p to q, as a quick hand would draw a straight line twice.
void roughLine(std::vector<QPainterPath>& paths, SeededRandom& rng, double r, QPointF p, QPointF q) {
    const double len = distance(p, q);
    const double amp = std::min(r + 0.04 * len, 2.2 * r);
    const double bow = r + 0.025 * len;
    const double l = std::max(len, 1.0);
    const QPointF normal(-(q.y() - p.y()) / l, (q.x() - p.x()) / l);
    for (int pass = 0; pass < 2; ++pass) {
        // One draw per statement: the order of the draws is part of the look.
        const double p0x = rng.next(amp);
        const double p0y = rng.next(amp);
        const double p1x = rng.next(amp);
        const double p1y = rng.next(amp);
        const double bendX = normal.x() * rng.next(bow);
        const double bendY = normal.y() * rng.next(bow);
        const double jitterX = rng.next(r);
        const double jitterY = rng.next(r);
        const QPointF p0 = p + QPointF(p0x, p0y);
        const QPointF p1 = q + QPointF(p1x, p1y);
        const QPointF control = (p0 + p1) / 2 + QPointF(bendX, bendY) + QPointF(jitterX, jitterY);
        QPainterPath path(p0);
        path.cubicTo(control, control, p1);
        paths.push_back(path);
    }
}

} // namespace

double SeededRandom::next(double amplitude) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double u = static_cast<double>(state % 10000) / 10000.0;
    return amplitude * (2 * u - 1);
}

bool DrawingView::isShape(Kind kind) {
    return kind == Kind::rect || kind == Kind::ellipse || kind == Kind::arrow || kind == Kind::line;
}

DrawingView::DrawingView(QWidget* parent) : QWidget(parent), clock_(&HostClock::now) {
    lastTime_ = now();
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setCursor(Qt::CrossCursor);
}

void DrawingView::changed() {
    if (onChange) {
        onChange();
    }
}

void DrawingView::mouseDown(QPointF point) {
    const ScreenDrawing& drawing = ScreenDrawing::shared();
    const ScreenDrawing::Tool tool = drawing.tool;
    if (tool == ScreenDrawing::Tool::eraser) {
        erasing_ = true;
        history_.push_back(strokes_);
        eraseAt(point);
        return;
    }
    const double w = ScreenDrawing::widths[static_cast<std::size_t>(wrapped(drawing.widthIndex, 3))];
    Item item;
    item.kind = static_cast<Kind>(static_cast<int>(tool)); // the tools list the kinds first, in order
    item.color = drawing.currentColor();
    item.width = w;
    if (item.kind == Kind::highlighter) {
        item.color.setAlphaF(0.38f);
        item.width = 4.5 * w;
    } else if (item.kind == Kind::laser) {
        item.width = std::max(1.2 * w, 4.0);
    }
    item.points = isShape(item.kind) ? std::vector<QPointF>{point, point} : std::vector<QPointF>{point};
    item.widths = {item.width};
    item.seed = freshSeed();
    current_ = std::move(item);
    lastTime_ = now();
    update();
}

void DrawingView::mouseDragged(QPointF point) {
    if (erasing_) {
        eraseAt(point);
        return;
    }
    if (!current_) {
        return;
    }
    Item& item = *current_;
    if (isShape(item.kind)) {
        item.points.back() = point;
    } else {
        const double moved = distance(point, item.points.back());
        if (!(moved >= 0.8)) {
            return;
        }
        if (item.kind == Kind::fountain) {
            const double dt = now() - lastTime_;
            const double speed = moved / std::max(dt, 0.004);
            const double factor = std::clamp(1.6 - speed / 1400, 0.35, 1.6);
            const double target = item.width * factor;
            const double previous = item.widths.empty() ? item.width : item.widths.back();
            item.widths.push_back(previous + (target - previous) * 0.35);
        }
        item.points.push_back(point);
    }
    lastTime_ = now();
    update();
}

void DrawingView::mouseUp() {
    if (erasing_) {
        erasing_ = false;
        return;
    }
    if (!current_) {
        return;
    }
    Item item = std::move(*current_);
    current_.reset();
    if (item.kind == Kind::laser) {
        item.endedAt = now();
        lasers_.push_back(std::move(item));
        startLaserTimer();
        update();
        return;
    }
    if (isShape(item.kind) && distance(item.points.front(), item.points.back()) < 3) {
        update();
        return;
    }
    commit(std::move(item));
}

void DrawingView::commit(Item item) {
    history_.push_back(strokes_);
    if (history_.size() > historyLimit) {
        history_.erase(history_.begin());
    }
    strokes_.push_back(std::move(item));
    update();
    changed();
}

std::vector<QPointF> DrawingView::erasePoints(const Item& item) {
    if (item.points.size() != 2 || (item.kind != Kind::rect && item.kind != Kind::ellipse)) {
        return item.points;
    }
    const QRectF box = spanned(item.points[0], item.points[1]);
    std::vector<QPointF> outline;
    if (item.kind == Kind::rect) {
        outline.reserve(84);
        for (int i = 0; i <= 20; ++i) {
            const double t = i / 20.0;
            outline.emplace_back(box.left() + t * box.width(), box.top());
            outline.emplace_back(box.left() + t * box.width(), box.bottom());
            outline.emplace_back(box.left(), box.top() + t * box.height());
            outline.emplace_back(box.right(), box.top() + t * box.height());
        }
    } else {
        outline.reserve(48);
        for (int i = 0; i < 48; ++i) {
            const double theta = 2 * std::numbers::pi * i / 48;
            outline.emplace_back(box.center().x() + box.width() / 2 * std::cos(theta),
                                 box.center().y() + box.height() / 2 * std::sin(theta));
        }
    }
    return outline;
}

void DrawingView::eraseAt(QPointF point) {
    const std::size_t before = strokes_.size();
    std::erase_if(strokes_, [point](const Item& item) {
        const double radius = item.width * 0.5 + 14;
        const std::vector<QPointF> tested = erasePoints(item);
        return std::any_of(tested.begin(), tested.end(),
                           [&](QPointF p) { return distance(p, point) < radius; });
    });
    if (strokes_.size() != before) {
        update();
        changed();
    }
}

void DrawingView::startLaserTimer() {
    if (laserTimer_ != nullptr) {
        return;
    }
    // A child of the view: it dies with the view and never calls into a view that is gone.
    laserTimer_ = new QTimer(this);
    laserTimer_->setTimerType(Qt::PreciseTimer);
    laserTimer_->setInterval(laserInterval);
    connect(laserTimer_, &QTimer::timeout, this, &DrawingView::laserTick);
    laserTimer_->start();
}

void DrawingView::laserTick() {
    const double t = now();
    std::erase_if(lasers_, [t](const Item& item) { return t - item.endedAt.value_or(t) > laserLifetime; });
    update();
    if (lasers_.empty() && laserTimer_ != nullptr) {
        laserTimer_->stop();
        laserTimer_->deleteLater();
        laserTimer_ = nullptr;
    }
}

void DrawingView::undo() {
    if (history_.empty()) {
        return;
    }
    strokes_ = std::move(history_.back());
    history_.pop_back();
    update();
    changed();
}

void DrawingView::clear() {
    if (strokes_.empty() && !current_) {
        return;
    }
    history_.push_back(strokes_);
    strokes_.clear();
    current_.reset();
    update();
    changed();
}

QPainterPath DrawingView::smoothPath(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.empty()) {
        return path;
    }
    path.moveTo(points.front());
    if (points.size() == 1) {
        // A tiny segment, so that the round cap shows as a dot.
        path.lineTo(points.front() + QPointF(0.1, 0));
        return path;
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
        const QPointF mid = (points[i - 1] + points[i]) / 2;
        path.cubicTo(points[i - 1], points[i - 1], mid);
    }
    path.lineTo(points.back());
    return path;
}

std::vector<QPainterPath> DrawingView::shapePaths(const Item& item) {
    std::vector<QPainterPath> paths;
    if (!isShape(item.kind) || item.points.size() < 2) {
        return paths;
    }
    SeededRandom rng(item.seed);
    const QPointF a = item.points[0];
    const QPointF b = item.points[1];
    const double r = std::max(0.55 * item.width, 1.2);
    switch (item.kind) {
    case Kind::rect: {
        const QRectF box = spanned(a, b);
        roughLine(paths, rng, r, box.topLeft(), box.topRight());
        roughLine(paths, rng, r, box.topRight(), box.bottomRight());
        roughLine(paths, rng, r, box.bottomRight(), box.bottomLeft());
        roughLine(paths, rng, r, box.bottomLeft(), box.topLeft());
        break;
    }
    case Kind::ellipse: {
        const QRectF box = spanned(a, b);
        for (const double base : {0.0, 0.6}) {
            const double start = base + rng.next(0.5);
            QPainterPath path;
            for (int j = 0; j <= 30; ++j) {
                const double angle = start + 2 * std::numbers::pi * j / 28;
                const double s = 1 + rng.next(0.035);
                const QPointF p(box.center().x() + box.width() / 2 * std::cos(angle) * s,
                                box.center().y() + box.height() / 2 * std::sin(angle) * s);
                if (j == 0) {
                    path.moveTo(p);
                } else {
                    path.lineTo(p);
                }
            }
            paths.push_back(path);
        }
        break;
    }
    case Kind::arrow: {
        const double theta = std::atan2(b.y() - a.y(), b.x() - a.x());
        const double head = std::max(4.5 * item.width, 16.0);
        const QPointF left = b - head * QPointF(std::cos(theta - 0.42), std::sin(theta - 0.42));
        const QPointF right = b - head * QPointF(std::cos(theta + 0.42), std::sin(theta + 0.42));
        roughLine(paths, rng, r, a, b);
        roughLine(paths, rng, r, left, b);
        roughLine(paths, rng, r, right, b);
        break;
    }
    case Kind::line:
        roughLine(paths, rng, r, a, b);
        break;
    default:
        break;
    }
    return paths;
}

void DrawingView::drawItem(QPainter& painter, const Item& item, double alpha) const {
    painter.setBrush(Qt::NoBrush);
    switch (item.kind) {
    case Kind::pen:
        painter.strokePath(smoothPath(item.points), roundPen(item.color, item.width));
        break;
    case Kind::highlighter:
        painter.strokePath(smoothPath(item.points), roundPen(item.color, item.width, Qt::SquareCap));
        break;
    case Kind::fountain:
        if (item.points.size() < 2) {
            painter.strokePath(smoothPath(item.points), roundPen(item.color, item.width));
            break;
        }
        for (std::size_t i = 1; i < item.points.size(); ++i) {
            const double w = i < item.widths.size() ? item.widths[i]
                             : !item.widths.empty() ? item.widths.back()
                                                    : item.width;
            painter.setPen(roundPen(item.color, w));
            painter.drawLine(item.points[i - 1], item.points[i]);
        }
        break;
    case Kind::nib: {
        const std::vector<QPointF>& p = item.points;
        const std::size_t n = p.size();
        std::vector<QPointF> smoothed(n);
        for (std::size_t i = 0; i < n; ++i) {
            const QPointF before = p[i == 0 ? 0 : i - 1];
            const QPointF after = p[i + 1 < n ? i + 1 : n - 1];
            smoothed[i] = (before + 2 * p[i] + after) / 4;
        }
        const double nibSize = 1.15 * item.width;
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.color);
        if (n > 0) {
            const double d = 1.1 * nibSize;
            painter.drawEllipse(QRectF(p.front().x() - d / 2, p.front().y() - d / 2, d, d));
        }
        if (smoothed.size() < 2) {
            break;
        }
        // A flat nib held at 30 degrees, swept along the line.
        const QPointF tilt(nibSize * 0.8660254037844387, nibSize * 0.5);
        for (std::size_t i = 1; i < smoothed.size(); ++i) {
            const QPointF a = smoothed[i - 1];
            const QPointF b = smoothed[i];
            painter.drawPolygon(QPolygonF({a - tilt, a + tilt, b + tilt, b - tilt}));
        }
        painter.setBrush(Qt::NoBrush);
        painter.strokePath(smoothPath(smoothed), roundPen(item.color, std::max(0.22 * item.width, 1.0)));
        break;
    }
    case Kind::laser: {
        const QPainterPath path = smoothPath(item.points);
        // The glow: wide faint strokes under the line, in place of a blurred shadow of radius 12.
        for (const double spread : {24.0, 14.0, 6.0}) {
            painter.strokePath(path, roundPen(withAlpha(item.color, alpha * 0.9 * 0.16), item.width + spread));
        }
        painter.strokePath(path, roundPen(withAlpha(item.color, alpha), item.width));
        painter.strokePath(path, roundPen(withAlpha(Qt::white, alpha * 0.85), std::max(0.35 * item.width, 1.5)));
        break;
    }
    case Kind::rect:
    case Kind::ellipse:
    case Kind::arrow:
    case Kind::line:
        for (const QPainterPath& path : shapePaths(item)) {
            painter.strokePath(path, roundPen(item.color, item.width));
        }
        break;
    }
}

void DrawingView::paintContent(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Item& item : strokes_) {
        drawItem(painter, item, 1);
    }
    const double t = now();
    for (const Item& item : lasers_) {
        const double age = t - item.endedAt.value_or(t);
        drawItem(painter, item, std::max(1 - age / laserLifetime, 0.0));
    }
    if (current_) {
        drawItem(painter, *current_, 1);
    }
}

void DrawingView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintContent(painter);
}

void DrawingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mouseDown(event->position());
    }
    event->accept();
}

void DrawingView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) != 0) {
        mouseDragged(event->position());
    }
    event->accept();
}

void DrawingView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mouseUp();
    }
    event->accept();
}

} // namespace zelvo
