#include "platform/image/ShapeMask.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelvo::ShapeMask {

namespace {

QImage blank(int width, int height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    QImage mask(width, height, QImage::Format_Grayscale8);
    if (!mask.isNull()) {
        mask.fill(0);
    }
    return mask;
}

void paint(QImage& mask, const QPainterPath& path) {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(path);
}

} // namespace

QImage ellipse(int width, int height) {
    QImage mask = blank(width, height);
    if (!mask.isNull()) {
        QPainterPath path;
        path.addEllipse(QRectF(0, 0, width, height));
        paint(mask, path);
    }
    return mask;
}

QImage roundedRect(int width, int height, double cornerRadius) {
    QImage mask = blank(width, height);
    if (!mask.isNull()) {
        const double radius = std::clamp(cornerRadius, 0.0, std::min(width, height) / 2.0);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(QRectF(0, 0, width, height), radius, radius);
        paint(mask, path);
    }
    return mask;
}

QImage capsule(int width, int height) { return roundedRect(width, height, std::min(width, height) / 2.0); }

} // namespace zelvo::ShapeMask
