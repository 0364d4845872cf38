#include "theme/TrackSlider.h"

#include "theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zelvo {

TrackSlider::TrackSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QSize TrackSlider::sizeHint() const { return {160, handleDiameter + 6}; }

QSize TrackSlider::minimumSizeHint() const { return {2 * handleDiameter, handleDiameter + 6}; }

double TrackSlider::handleCentre() const {
    const double inset = handleDiameter / 2.0;
    const double span = std::max(0.0, width() - 2 * inset);
    const int range = maximum() - minimum();
    const double fraction = range > 0 ? double(sliderPosition() - minimum()) / range : 0.0;
    return inset + span * std::clamp(fraction, 0.0, 1.0);
}

QRectF TrackSlider::trackRect() const {
    const double inset = handleDiameter / 2.0;
    return {inset, (height() - trackHeight) / 2.0, std::max(0.0, width() - 2 * inset), double(trackHeight)};
}

QRectF TrackSlider::playedRect() const {
    QRectF played = trackRect();
    played.setRight(std::max(played.left(), handleCentre()));
    return played;
}

QRectF TrackSlider::handleRect() const {
    return {handleCentre() - handleDiameter / 2.0, (height() - handleDiameter) / 2.0, double(handleDiameter),
            double(handleDiameter)};
}

int TrackSlider::valueAt(double x) const {
    const QRectF track = trackRect();
    const double fraction = track.width() > 0 ? std::clamp((x - track.left()) / track.width(), 0.0, 1.0) : 0.0;
    return minimum() + static_cast<int>(std::lround(fraction * (maximum() - minimum())));
}

void TrackSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    update();
}

void TrackSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown()) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
}

void TrackSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
    update();
}

void TrackSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = trackHeight / 2.0;

    QColor rest = Qt::white;
    rest.setAlphaF(0.16f);
    painter.setBrush(rest);
    painter.drawRoundedRect(trackRect(), radius, radius);

    const QRectF played = playedRect();
    if (played.width() > 0 && maximum() > minimum()) {
        painter.setBrush(Theme::gradient(trackRect()));
        painter.drawRoundedRect(played, radius, radius);
    }

    if (maximum() > minimum()) {
        const QRectF handle = handleRect();
        const bool lit = isSliderDown() || underMouse();
        QColor shade = Qt::black;
        shade.setAlphaF(0.35f);
        painter.setBrush(shade);
        painter.drawEllipse(handle.translated(0, 1));
        painter.setBrush(lit ? QColor(Qt::white) : QColor(0xEC, 0xEC, 0xEE));
        painter.drawEllipse(handle);
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Theme::mint(), 1.5));
            painter.drawEllipse(handle.adjusted(-2, -2, 2, 2));
        }
    }
}

} // namespace zelvo
