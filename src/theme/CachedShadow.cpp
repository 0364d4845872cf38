#include "theme/CachedShadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QtWidgets/qtwidgetsglobal.h>

#include <cmath>

QT_BEGIN_NAMESPACE
// Qt's own blur, the one its drop-shadow effect uses, so the shadow looks as it did.
Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                   int transposed = 0);
QT_END_NAMESPACE

namespace zelvo {

CachedShadow::CachedShadow(double cornerRadius, double blurRadius, QPoint offset, QColor color)
    : cornerRadius_(cornerRadius), blurRadius_(blurRadius), offset_(offset), color_(color) {}

void CachedShadow::paint(QPainter& painter, QPoint origin, QSize size) {
    if (size.isEmpty()) {
        return;
    }
    const int pad = static_cast<int>(std::ceil(blurRadius_));
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (size != imageFor_ || ratio != imageRatio_) {
        const QSize padded = size + QSize(2 * pad, 2 * pad);
        QImage shape(padded * ratio, QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        {
            QPainter fill(&shape);
            fill.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(QPointF(pad, pad), QSizeF(size)), cornerRadius_, cornerRadius_);
            fill.fillPath(path, Qt::black);
        }
        image_ = QImage(shape.size(), QImage::Format_ARGB32_Premultiplied);
        image_.setDevicePixelRatio(ratio);
        image_.fill(Qt::transparent);
        {
            QPainter blur(&image_);
            qt_blurImage(&blur, shape, blurRadius_ * ratio, false, true);
        }
        {
            QPainter tint(&image_);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(QRect(QPoint(0, 0), padded), color_);
        }
        imageFor_ = size;
        imageRatio_ = ratio;
    }
    painter.drawImage(origin + offset_ - QPoint(pad, pad), image_);
}

} // namespace zelvo
