#include "theme/BlueprintGrid.h"

#include <QPainter>
#include <QPainterPath>

namespace zelvo {

namespace {

constexpr double kSpacing = 48.0;

} // namespace

BlueprintGrid::BlueprintGrid(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void BlueprintGrid::paint(QPainter& painter, const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    QPainterPath path;
    if (w > 0) {
        for (double x = 0; x < w; x += kSpacing) {
            path.moveTo(x, 0);
            path.lineTo(x, h);
        }
    }
    if (h > 0) {
        for (double y = 0; y < h; y += kSpacing) {
            path.moveTo(0, y);
            path.lineTo(w, y);
        }
    }
    if (path.isEmpty()) {
        return;
    }
    QColor color = QColor::fromRgbF(0.36f, 0.71f, 0.91f);
    color.setAlphaF(0.06f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One stroke of the whole path, so crossings are not drawn twice.
    painter.strokePath(path, QPen(color, 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.restore();
}

void BlueprintGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QSizeF(size()));
}

} // namespace zelvo
