#include "platform/desktop/PaintedShape.h"

#include <algorithm>

namespace zelvo::PaintedShape {

namespace {

static_assert((minimumAlpha & (minimumAlpha - 1)) == 0, "a pixel counts by the high bits of its alpha alone");
// The bits of which a pixel at least minimumAlpha opaque has one set: alpha is the top byte.
constexpr QRgb shapeBits = ~((QRgb(minimumAlpha) << 24) - 1);
constexpr int stride = 8;

// From `x` on, past the unpainted stretch eight pixels at a time (most of a full-screen overlay is one): to the
// first eight that hold a pixel of the shape, or to the row's last few.
int pastUnpainted(const QRgb* row, int x, int width) {
    while (x + stride <= width) {
        QRgb any = 0;
        for (int i = 0; i < stride; ++i) {
            any |= row[x + i];
        }
        if ((any & shapeBits) != 0) {
            break;
        }
        x += stride;
    }
    return x;
}

} // namespace

std::vector<QRect> of(const QImage& image, QSize size) {
    const QImage argb =
        image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = std::min(size.width(), argb.width());
    const int height = std::min(size.height(), argb.height());
    std::vector<QRect> shape;
    std::size_t band = 0; // where the last band's rectangles start
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> previous;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        runs.clear();
        for (int x = pastUnpainted(row, 0, width); x < width;) {
            if (qAlpha(row[x]) < minimumAlpha) {
                x = pastUnpainted(row, x + 1, width);
                continue;
            }
            const int start = x;
            while (x < width && qAlpha(row[x]) >= minimumAlpha) {
                ++x;
            }
            runs.emplace_back(start, x);
        }
        if (y > 0 && runs == previous) {
            for (std::size_t i = band; i < shape.size(); ++i) {
                shape[i].setBottom(y);
            }
            continue;
        }
        band = shape.size();
        for (const auto& [start, end] : runs) {
            shape.emplace_back(start, y, end - start, 1);
        }
        previous.swap(runs);
    }
    return shape;
}

} // namespace zelvo::PaintedShape
