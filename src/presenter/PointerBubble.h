#pragma once

#include "settings/SettingEnums.h"

#include <QColor>
#include <QPointF>

#include <vector>

class QPainter;

namespace zelvo {

// The click bubble: the animated coloured ring that marks a circling gesture of the pointer. Its
// look and life are shared by the on-screen pointer effects and the recording compositor.
// Pure functions; draw() may run on any thread (it paints only into the painter it is given).
namespace PointerBubble {

// Full-strength life of a bubble; it then fades for 0.4 s.
inline constexpr double duration = 3.0;
// Bubble radius as a fraction of the height of the picture it is drawn on.
inline constexpr double radiusFraction = 0.034;

// True when 0 ≤ age < 3.4 s.
bool isVisible(double age);

// Paints the bubble at the given age around `center`, `radius` in the painter's units. The
// painter's coordinate system must run y up (flip a QImage's painter first): the ring turns
// counter-clockwise in it. Draws nothing for an invisible age or an empty colour list.
void draw(QPainter& painter, QPointF center, double radius, double age, const std::vector<QColor>& colors);

// The colours of the chosen chameleon palette (the settings). GUI thread.
std::vector<QColor> paletteColors();
// The colours of a palette, opaque sRGB, in the palette's order.
std::vector<QColor> paletteColors(ChameleonPalette palette);

} // namespace PointerBubble

} // namespace zelvo
