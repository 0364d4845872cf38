#pragma once

#include <QImage>

namespace zelvo {

// Grey masks of simple shapes filling a w × h picture: 255 inside, 0 outside, antialiased edge.
// Any thread.
namespace ShapeMask {

QImage ellipse(int width, int height);
// Corner radius in pixels, at most half the shorter side.
QImage roundedRect(int width, int height, double cornerRadius);
// A rounded rectangle whose short sides are half circles.
QImage capsule(int width, int height);

} // namespace ShapeMask

} // namespace zelvo
