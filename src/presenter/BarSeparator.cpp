#include "presenter/BarSeparator.h"

#include "theme/Island.h"

#include <QPainter>

namespace zelvo {

BarSeparator::BarSeparator(QWidget* parent) : QWidget(parent) {
    // One point of line with three points of room on each side.
    setFixedSize(7, 22);
}

void BarSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(3, 0, 1, 22), Island::sep());
}

} // namespace zelvo
