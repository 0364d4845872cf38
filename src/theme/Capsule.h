#pragma once

#include <QPainterPath>
#include <QRectF>

#include <algorithm>

namespace zelvo {

// A rectangle with fully rounded ends: the shape of the program's buttons, fields' pills and meters.
inline QPainterPath capsule(const QRectF& rect) {
    const double radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// How far a disabled control fades.
constexpr double disabledOpacity = 0.5;

} // namespace zelvo
