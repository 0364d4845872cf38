#include "theme/ChalkStroke.h"

namespace zelvo {

QPainterPath ChalkStroke::path(const QRectF& rect) {
    const double w = rect.width();
    const double h = rect.height();
    QPainterPath path(QPointF(rect.left(), 0.78 * rect.bottom()));
    path.cubicTo(QPointF(0.35 * w, 0.45 * h), QPointF(0.7 * w, rect.top()),
                 QPointF(rect.right(), rect.top() + 0.15 * h));
    path.lineTo(rect.right() - 0.06 * w, 0.42 * h);
    path.cubicTo(QPointF(0.65 * w, 0.55 * h), QPointF(0.3 * w, 0.85 * h),
                 QPointF(rect.left() + 0.04 * w, rect.bottom()));
    path.closeSubpath();
    return path;
}

} // namespace zelvo
