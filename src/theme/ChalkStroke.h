#pragma once

#include <QPainterPath>
#include <QRectF>

namespace zelvo {

// The curved band of the chalk line in the product mark, rising from the lower left to the upper right,
// widest in the middle. Asked for its own frame (origin 0, 0), every point is a fixed fraction of the
// frame's width and height. Pure geometry, any thread.
class ChalkStroke {
public:
    // The closed outline of the band in rect, to be filled by the caller.
    static QPainterPath path(const QRectF& rect);
};

} // namespace zelvo
