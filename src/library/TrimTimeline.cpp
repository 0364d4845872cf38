#include "library/TrimTimeline.h"

#include "theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelvo {

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

} // namespace

TrimTimeline::TrimTimeline(std::function<void(double)> onSeek, QWidget* parent)
    : QWidget(parent), onSeek_(std::move(onSeek)) {
    setFixedHeight(trackHeight + 2 * overhang);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Haz clic o arrastra para moverte por el video"));
    setCursor(Qt::PointingHandCursor);
}

void TrimTimeline::setValues(double duration, double start, double end, double now) {
    duration_ = duration;
    start_ = start;
    end_ = end;
    now_ = now;
    update();
}

double TrimTimeline::xOf(double seconds, double width, double duration) {
    return width * seconds / std::max(duration, 0.01);
}

double TrimTimeline::timeAt(double x, double width, double duration) {
    if (width <= 0) {
        return 0;
    }
    return std::clamp(x / width * duration, 0.0, std::max(duration, 0.0));
}

QRectF TrimTimeline::keptRect(double width, double duration, double start, double end) {
    const double left = xOf(start, width, duration);
    return {left, 0, std::max(xOf(end, width, duration) - left, 2.0), double(trackHeight)};
}

QRectF TrimTimeline::limitRect(double width, double duration, double seconds) {
    const double x = std::min(std::max(xOf(seconds, width, duration) - 2, 0.0), width - 4);
    return {x, 0, 4, double(trackHeight)};
}

QRectF TrimTimeline::playheadRect(double width, double duration, double now) {
    const double x = std::min(std::max(xOf(now, width, duration) - 1, 0.0), width - 2);
    return {x, -double(overhang), 2, double(trackHeight + 2 * overhang)};
}

QSize TrimTimeline::sizeHint() const {
    return {400, trackHeight + 2 * overhang};
}

void TrimTimeline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, overhang);
    const double width = this->width();

    fillRounded(painter, QRectF(0, 0, width, trackHeight), 6, QColor(0, 0, 0, 89));
    QColor kept = Theme::brand();
    kept.setAlphaF(0.55);
    fillRounded(painter, keptRect(width, duration_, start_, end_), 6, kept);
    for (const double limit : {start_, end_}) {
        fillRounded(painter, limitRect(width, duration_, limit), 2, Theme::skyBright());
    }

    const QRectF head = playheadRect(width, duration_, now_);
    // A soft shadow of black at half opacity around the playhead.
    for (int spread = 2; spread >= 1; --spread) {
        painter.fillRect(head.adjusted(-spread, 0, spread, 0), QColor(0, 0, 0, 40));
    }
    painter.fillRect(head, Qt::white);
}

void TrimTimeline::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        seekTo(event->position().x());
    }
}

void TrimTimeline::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        seekTo(event->position().x());
    }
}

void TrimTimeline::seekTo(double x) {
    if (onSeek_) {
        onSeek_(timeAt(x, width(), duration_));
    }
}

} // namespace zelvo
