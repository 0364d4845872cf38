#include "platform/desktop/PaintedShape.h"

#include <algorithm>

namespace zelvo::PaintedShape {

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
        for (int x = 0; x < width;) {
            if (qAlpha(row[x]) < minimumAlpha) {
                ++x;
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
