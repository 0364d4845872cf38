#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace zelvo {

// The symbols of the welcome window that the shared icon set lacks ("video.fill", "mic.fill",
// "rectangle.dashed.badge.record", "lock.shield", "checkmark.circle.fill"), drawn as single-colour SVG and
// tinted like the theme's icons. GUI thread.
namespace AppSymbols {

// The symbol tinted in one colour at size (device-independent pixels), sharp at the pixel ratio; a null
// pixmap for an unknown name.
QPixmap pixmap(const QString& name, const QColor& tint, QSize size, qreal devicePixelRatio);

} // namespace AppSymbols

} // namespace zelvo
