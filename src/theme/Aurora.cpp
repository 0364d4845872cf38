#include "theme/Aurora.h"

#include "theme/BlueprintGrid.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

namespace zelvo {

namespace {

// A glow of color at opacity, fading to nothing at radius points from center.
QRadialGradient glow(const QPointF& center, double radius, const QColor& color, double opacity) {
    QRadialGradient gradient(center, radius);
    QColor start = color;
    start.setAlphaF(static_cast<float>(opacity));
    QColor end = color;
    end.setAlphaF(0.0f);
    gradient.setColorAt(0.0, start);
    gradient.setColorAt(1.0, end);
    return gradient;
}

} // namespace

Aurora::Aurora(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent) {
        setGeometry(parent->rect());
        lower();
        parent->installEventFilter(this);
    }
}

bool Aurora::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void Aurora::paintEvent(QPaintEvent* event) {
    // The backdrop changes only with the size: every repaint of the window above copies its exposed part.
    const double ratio = devicePixelRatioF();
    if (cache_.isNull() || cachedSize_ != size() || cache_.devicePixelRatio() != ratio) {
        cachedSize_ = size();
        cache_ = QPixmap((QSizeF(size()) * ratio).toSize());
        cache_.setDevicePixelRatio(ratio);
        QPainter painter(&cache_);
        paintBackdrop(painter, QRectF(rect()));
    }
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.drawPixmap(exposed, cache_,
                       QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio).toRect());
}

void Aurora::paintBackdrop(QPainter& painter, const QRectF& area) {
    const double w = area.width();
    const double h = area.height();

    QLinearGradient base(0, 0, 0, h);
    base.setColorAt(0.0, Theme::navyDeep());
    base.setColorAt(0.5, Theme::navy());
    base.setColorAt(1.0, QColor::fromRgbF(0.07f, 0.20f, 0.15f));
    painter.fillRect(area, base);

    painter.fillRect(area, glow(QPointF(0.15 * w, 0.0), 560, Theme::brand(), 0.28));
    painter.fillRect(area, glow(QPointF(0.9 * w, 0.05 * h), 420, Theme::sky(), 0.1));

    painter.setOpacity(0.5);
    BlueprintGrid::paint(painter, area.size());
}

} // namespace zelvo
