#include "platform/desktop/PaintedShape.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::PaintedShape {

namespace {

// Whether a pixel belongs to the shape: its alpha, the top byte, is at least minimumAlpha.
constexpr uint32_t shownFrom = static_cast<uint32_t>(minimumAlpha) << 24;

// The first column from x on whose pixel belongs to the shape (`shown`) or not (`!shown`); width when none.
// Sixteen pixels at a time where the processor allows: a panel's rows are long runs of one kind.
int next(const QRgb* row, int x, int width, bool shown) {
#if defined(__SSE2__)
    // A power of two: a pixel is shown when one of the alpha's bits from that one up is set.
    static_assert(std::has_single_bit(unsigned{minimumAlpha}));
    constexpr int shift = 24 + std::countr_zero(unsigned{minimumAlpha});
    const __m128i zero = _mm_setzero_si128();
    const auto flags = [&](int at) {
        const auto load = [&](int i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at + i));
            return _mm_cmpgt_epi32(_mm_srli_epi32(v, shift), zero);
        };
        const __m128i low = _mm_packs_epi32(load(0), load(4));
        const __m128i high = _mm_packs_epi32(load(8), load(12));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    };
    for (; x + 16 <= width; x += 16) {
        const uint32_t found = shown ? flags(x) : ~flags(x) & 0xFFFFu;
        if (found != 0) {
            return x + std::countr_zero(found);
        }
    }
#endif
    while (x < width && (row[x] >= shownFrom) != shown) {
        ++x;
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
        for (int x = next(row, 0, width, true); x < width; x = next(row, x, width, true)) {
            const int start = x;
            x = next(row, x, width, false);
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
