#include "app/AppSymbols.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace zelvo::AppSymbols {

namespace {

// Drawn on a 24 × 24 grid; only coverage counts, the tint gives the colour.
const QHash<QString, QByteArray>& drawings() {
    static const QHash<QString, QByteArray> all{
        {QStringLiteral("video.fill"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="1.5" y="6" width="14" height="12" rx="3"/><path d="M16.8 10.4 21.3 7.6c.6-.4 1.2 0 1.2.7v7.4c0 .7-.6 1.1-1.2.7l-4.5-2.8z"/></svg>)"},
        {QStringLiteral("mic.fill"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="8.5" y="2" width="7" height="12.5" rx="3.5"/><path d="M5.5 11a6.5 6.5 0 0 0 13 0M12 17.5V21M8.5 21.2h7" fill="none" stroke="#000" stroke-width="1.9" stroke-linecap="round"/></svg>)"},
        {QStringLiteral("rectangle.dashed.badge.record"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="1.5" y="3.5" width="18.5" height="14" rx="2.4" fill="none" stroke="#000" stroke-width="1.8" stroke-dasharray="3.4 2.3"/><circle cx="18.6" cy="18" r="4.6"/></svg>)"},
        {QStringLiteral("lock.shield"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2.5 4.5 5.4v5.8c0 4.7 3.1 8.5 7.5 10.3 4.4-1.8 7.5-5.6 7.5-10.3V5.4z" fill="none" stroke="#000" stroke-width="1.7" stroke-linejoin="round"/><rect x="8.8" y="11" width="6.4" height="5.2" rx="1"/><path d="M10.3 11V9.6a1.7 1.7 0 0 1 3.4 0V11" fill="none" stroke="#000" stroke-width="1.4"/></svg>)"},
        {QStringLiteral("checkmark.circle.fill"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zM6.6 12.4 8.1 10.9 10.5 13.3 15.9 7.9 17.4 9.4 10.5 16.3z"/></svg>)"},
    };
    return all;
}

} // namespace

QPixmap pixmap(const QString& name, const QColor& tint, QSize size, qreal devicePixelRatio) {
    const auto drawing = drawings().constFind(name);
    if (drawing == drawings().constEnd() || size.isEmpty()) {
        return QPixmap();
    }
    QSvgRenderer renderer(*drawing);
    const QSize pixels(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                       static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = std::min(pixels.width(), pixels.height());
        renderer.render(&painter, QRectF((pixels.width() - side) / 2, (pixels.height() - side) / 2, side, side));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

} // namespace zelvo::AppSymbols
