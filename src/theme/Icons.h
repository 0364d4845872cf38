#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace zelvo {

// The program's own symbols: resources/icons/<name>.svg, each a single-colour drawing that is tinted
// when rendered. Names follow the symbol names the windows use ("record.circle", "gearshape" …).
// Lives on the GUI thread.
namespace Icons {

// The symbol tinted in one colour at size (device-independent pixels), sharp at the screen's pixel
// ratio; a null icon when no such symbol exists.
QIcon icon(const QString& name, const QColor& tint, QSize size);

// The same as a pixmap rendered for one pixel ratio; a null pixmap when no such symbol exists.
QPixmap pixmap(const QString& name, const QColor& tint, QSize size, qreal devicePixelRatio = 1.0);

// A white disc of the given diameter in points, drawn for a pixel ratio of 2: the dot before the label
// of a "record" button.
QIcon whiteDot(double diameter);

} // namespace Icons

} // namespace zelvo
