#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

class QLabel;
class QWidget;

#include <array>
#include <cstdint>
#include <optional>

namespace zelvo {

// The shared look of every window: palette, brand gradient, camera-ring presets, colour conversions and
// fonts. The colours are created once on first use and may be read from any thread; fonts are for the
// GUI thread.
namespace Theme {

const QColor& navy();
const QColor& navyDeep();
const QColor& bg();
const QColor& surface();
const QColor& surface2();
const QColor& border();
const QColor& muted();
const QColor& brand();
const QColor& brandDark();
const QColor& sky();
const QColor& skyBright();
const QColor& sand();
const QColor& gold();
const QColor& amber();
const QColor& mint();
const QColor& rec();

// The brand gradient, brand to skyBright, from the top-left to the bottom-right corner of rect.
// The colour bands run across the line between those corners, whatever the rect's proportions.
QLinearGradient gradient(const QRectF& rect);

// The ten preset colours of the camera-bubble ring, in preset order.
const std::array<QColor, 10>& ringColors();

// Red from bits 16-23, green from bits 8-15, blue from bits 0-7; bits 24-31 are ignored.
QColor nsColor(std::uint32_t hex);

// Six hexadecimal digits, with any number of '#' at either end ("1FA971", "#1fa971", "##1FA971#").
// The digits follow the usual unsigned parse, so one leading sign may take the place of the first digit.
std::optional<QColor> color(const QString& fromHex);

// "#RRGGBB" in upper case; "" for an invalid colour.
QString hexString(const QColor& color);

// The preset at index mod 10, negative indices counted from the end (-1 is the last preset).
const QColor& ring(std::int64_t index);

// The desktop's interface font at a size in points (one point per device-independent pixel) and
// weight. The theme's sizes are given in those points, so text keeps its measure next to the paddings.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);

// The bold system font used for headlines.
QFont headline(double size);

// A label of plain text (never read as rich text) in the system font at `size`, in `color`.
QLabel* plainLabel(const QString& text, double size, const QColor& color, QWidget* parent = nullptr);

// Fills the whole of `widget` as a rounded panel with a one-pixel outline (the cards' look by default).
void paintPanel(QWidget& widget, double radius, const QColor& fill = surface(), const QColor& outline = border());

} // namespace Theme

} // namespace zelvo
