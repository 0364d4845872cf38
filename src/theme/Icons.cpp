#include "theme/Icons.h"

#include "platform/core/SystemLog.h"
#include "settings/AppName.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

namespace zelvo::Icons {

namespace {

bool isSafeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(u'.')) {
        return false;
    }
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_')) {
            return false;
        }
    }
    return true;
}

QString iconPath(const QString& name) {
    const std::filesystem::path file = AppName::resourcesFolder() / "icons" / (name.toStdString() + ".svg");
    return QFile::decodeName(file.c_str());
}

void reportMissing(const QString& name) {
    static QSet<QString> reported;
    if (!reported.contains(name)) {
        reported.insert(name);
        systemLog(("Zelvo Studio: falta el icono " + name).toStdString());
    }
}

} // namespace

QPixmap pixmap(const QString& name, const QColor& tint, QSize size, qreal devicePixelRatio) {
    if (size.isEmpty() || !isSafeName(name)) {
        return QPixmap();
    }
    const QString key = QStringLiteral("zelvo.icon:%1:%2:%3x%4@%5")
                            .arg(name)
                            .arg(tint.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    QPixmap result;
    if (QPixmapCache::find(key, &result)) {
        return result;
    }
    QSvgRenderer renderer(iconPath(name));
    if (!renderer.isValid()) {
        reportMissing(name);
        return QPixmap();
    }
    const QSize pixels(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                       static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the drawing's proportions, centred in the box.
        QSizeF drawn = renderer.defaultSize().isEmpty() ? QSizeF(pixels)
                                                         : QSizeF(renderer.defaultSize()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
        renderer.render(&painter, QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn));
        // The drawing's own colour only marks coverage: the tint replaces it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon icon(const QString& name, const QColor& tint, QSize size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon result;
    const QPixmap base = pixmap(name, tint, size, 1.0);
    if (base.isNull()) {
        return result;
    }
    result.addPixmap(base);
    if (ratio > 1.0) {
        result.addPixmap(pixmap(name, tint, size, ratio));
    }
    return result;
}

QIcon whiteDot(double diameter) {
    const int pixels = static_cast<int>(std::ceil(diameter * 2));
    QPixmap dot(QSize(pixels, pixels));
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0, 0, diameter * 2, diameter * 2));
    painter.end();
    dot.setDevicePixelRatio(2.0);
    return QIcon(dot);
}

} // namespace zelvo::Icons
