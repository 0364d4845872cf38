#include "cameras/NoSignal.h"

#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace zelvo {

void paintNoSignal(QPainter& painter, const QRectF& area) {
    painter.save();
    painter.fillRect(area, QColor(0, 0, 0, 150));
    const QColor ink(255, 255, 255, 220);
    const double side = std::clamp(std::min(area.width(), area.height()) * 0.2, 16.0, 40.0);
    const QFont font = Theme::systemFont(std::clamp(side * 0.45, 10.0, 14.0), QFont::Medium);
    const double textHeight = QFontMetricsF(font).height();
    const double top = area.center().y() - (side + 4 + textHeight) / 2;
    const QRectF icon(area.center().x() - side / 2, top, side, side);
    const QPixmap pixmap = Icons::pixmap(QStringLiteral("video.slash"), ink, icon.size().toSize(),
                                         painter.device()->devicePixelRatioF());
    painter.drawPixmap(icon, pixmap, QRectF(pixmap.rect()));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(area.left(), icon.bottom() + 4, area.width(), textHeight), Qt::AlignCenter,
                     QStringLiteral("Sin señal"));
    painter.restore();
}

} // namespace zelvo
