#pragma once

#include <QImage>
#include <QRect>
#include <vector>

namespace zelvo {

// The shape of what a translucent window paints, for the X server's shape of the window: without a
// compositing manager the server shows transparent pixels as black, so a window shaped like this shows only
// what it paints. Pure functions, callable on any thread.
namespace PaintedShape {

// Pixels at least this opaque belong to the shape (one eighth): the dims of the full-screen panels do, the
// faint ends of soft edges and shadows do not.
constexpr int minimumAlpha = 32;

// The shape of `image` (premultiplied or not) within `size`, in the image's pixels: rectangles banded from
// top to bottom, each band one run of rows alike, left to right within it (the order the X shape extension
// calls YXBanded). Empty when nothing is painted; one rectangle when everything is.
std::vector<QRect> of(const QImage& image, QSize size);

} // namespace PaintedShape

} // namespace zelvo
