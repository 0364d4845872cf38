#include "platform/image/ImageView.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

PixelRect PixelRect::intersected(const PixelRect& o) const {
    const int x0 = std::max(x, o.x);
    const int y0 = std::max(y, o.y);
    const int x1 = std::min(maxX(), o.maxX());
    const int y1 = std::min(maxY(), o.maxY());
    if (x1 <= x0 || y1 <= y0) {
        return {};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRectF::integral() const {
    // Far beyond any picture; keeps the integer arithmetic of callers safe.
    static constexpr double limit = 1 << 28;
    const auto clampEdge = [](double v) { return std::clamp(v, -limit, limit); };
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        return {};
    }
    const double x0 = clampEdge(std::floor(std::min(x, maxX())));
    const double y0 = clampEdge(std::floor(std::min(y, maxY())));
    const double x1 = clampEdge(std::ceil(std::max(x, maxX())));
    const double y1 = clampEdge(std::ceil(std::max(y, maxY())));
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

} // namespace zelvo
