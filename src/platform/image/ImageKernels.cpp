#include "platform/image/ImageKernels.h"

#include "platform/image/VectorState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo {

namespace {

constexpr double coordinateLimit = 1 << 28;

inline uint8_t mul255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

bool finite(const PixelRectF& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

} // namespace

void centresWithin(double from, double to, int& first, int& end) {
    first = static_cast<int>(std::clamp(std::ceil(from - 0.5), -coordinateLimit, coordinateLimit));
    end = static_cast<int>(std::clamp(std::ceil(to - 0.5), -coordinateLimit, coordinateLimit));
}

PixelRect PixelRectF::centres() const {
    PixelRect r;
    int endX = 0;
    int endY = 0;
    centresWithin(x, maxX(), r.x, endX);
    centresWithin(y, maxY(), r.y, endY);
    r.width = std::max(0, endX - r.x);
    r.height = std::max(0, endY - r.y);
    return r;
}

namespace {

// A sample at centre coordinate s (0 = centre of the first pixel) of a line of n pixels, as the
// first of two neighbours and the weight (0…128) of the second. The pair always lies inside the line.
void samplePair(double s, int n, int& first, int& weight) {
    const double whole = std::floor(s);
    int i = static_cast<int>(whole);
    int q = static_cast<int>(std::lround((s - whole) * 128.0));
    if (q == 128) {
        ++i;
        q = 0;
    }
    if (i < 0) {
        i = 0;
        q = 0;
    }
    if (i >= n - 1) {
        i = n - 1;
        q = 0;
        if (n >= 2) {
            i = n - 2;
            q = 128;
        }
    }
    first = i;
    weight = q;
}

// Horizontal pass: each output pixel mixes two neighbouring source pixels; values are 128 × bytes.
void filterRow(const uint8_t* row, const int32_t* starts, const int16_t* weights, int count, bool narrow,
               uint16_t* out) {
    int k = 0;
#if defined(__SSE2__)
    if (!narrow) {
        const __m128i zero = _mm_setzero_si128();
        for (; k + 2 <= count; k += 2) {
            __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + starts[k] * 4));
            __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + starts[k + 1] * 4));
            a = _mm_mullo_epi16(_mm_unpacklo_epi8(a, zero),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k * 8)));
            b = _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k * 8 + 8)));
            const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * 4), sum);
        }
    }
#endif
    for (; k < count; ++k) {
        const uint8_t* p = row + starts[k] * 4;
        const int q = weights[k * 8 + 4];
        for (int c = 0; c < 4; ++c) {
            const int second = q > 0 ? p[c + 4] : 0;
            out[k * 4 + c] = static_cast<uint16_t>(p[c] * (128 - q) + second * q);
        }
    }
}

// Vertical pass: mixes two filtered rows of `values` samples by g/128 (g < 128) into bytes.
void blendValues(const uint16_t* a, const uint16_t* b, int g, int values, uint8_t* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i round = _mm_set1_epi16(64);
    const __m128i gv = _mm_set1_epi16(static_cast<int16_t>(g << 8));
    for (; i + 16 <= values; i += 16) {
        __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 8));
        if (g > 0) {
            const __m128i d0 = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), v0);
            const __m128i d1 = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 8)), v1);
            const __m128i t0 = _mm_mulhi_epi16(d0, gv);
            const __m128i t1 = _mm_mulhi_epi16(d1, gv);
            v0 = _mm_add_epi16(v0, _mm_add_epi16(t0, t0));
            v1 = _mm_add_epi16(v1, _mm_add_epi16(t1, t1));
        }
        v0 = _mm_srli_epi16(_mm_add_epi16(v0, round), 7);
        v1 = _mm_srli_epi16(_mm_add_epi16(v1, round), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v0, v1));
    }
#endif
    for (; i < values; ++i) {
        const int av = a[i];
        const int bv = g > 0 ? b[i] : av;
        const int v = (av * 128 + (bv - av) * g + 8192) >> 14;
        out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

void blendRows(const uint16_t* a, const uint16_t* b, int g, int pixels, uint8_t* out) {
    blendValues(a, b, g, pixels * 4, out);
}

void fillBlack(uint8_t* p, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        p[i * 4 + 0] = 0;
        p[i * 4 + 1] = 0;
        p[i * 4 + 2] = 0;
        p[i * 4 + 3] = 255;
    }
}

void composeOver(uint8_t* d, const uint8_t* s, int pixels) {
    for (int i = 0; i < pixels; ++i, d += 4, s += 4) {
        const unsigned sa = s[3];
        if (sa == 255) {
            std::memcpy(d, s, 4);
        } else if (sa != 0 || s[0] != 0 || s[1] != 0 || s[2] != 0) {
            const unsigned keep = 255 - sa;
            for (int c = 0; c < 4; ++c) {
                d[c] = static_cast<uint8_t>(std::min(255u, static_cast<unsigned>(s[c]) + mul255(d[c], keep)));
            }
        }
    }
}

void composeMasked(uint8_t* d, const uint8_t* s, const uint8_t* maskRow, const int32_t* maskColumns, int pixels) {
    for (int i = 0; i < pixels; ++i, d += 4, s += 4) {
        const unsigned m = maskRow[maskColumns[i]];
        if (m == 255) {
            std::memcpy(d, s, 4);
        } else if (m != 0) {
            for (int c = 0; c < 4; ++c) {
                d[c] = static_cast<uint8_t>(mul255(s[c], m) + mul255(d[c], 255 - m));
            }
        }
    }
}

// Scales the colour bytes of whole pixels by one factor, alpha untouched. In linear light above the
// sRGB curve's straight foot the result is affine in the encoded value, a^(1/2.4) × (x + 0.055) −
// 0.055; at the foot it is f × x; the larger of the two stays within one step of the exact curve.
class ColourScaler {
public:
    ColourScaler(double factor, Light light, const std::array<uint8_t, 256>& table) : table_(table) {
        const double a = light == Light::linear ? std::pow(factor, 1.0 / 2.4) : 0.0;
        const double b = 0.055 * 255.0 * (a - 1.0);
        slope_ = static_cast<uint16_t>(std::min(65535.0, std::round(a * 65536.0)));
        offset_ = static_cast<uint16_t>(std::clamp(std::round(-(b + 0.5) * 256.0), 0.0, 65535.0));
        if (light == Light::encoded) {
            offset_ = 65535;
        }
        foot_ = static_cast<uint16_t>(std::min(65535.0, std::round(factor * 65536.0)));
    }

    void apply(uint8_t* p, int count) const {
        int i = 0;
#if defined(__SSE2__)
        // Below 0.2 the two approximations drift more than one step from the curve in the dark tones.
        const bool tableOnly = slope_ != 0 && foot_ < 13107;
        const __m128i zero = _mm_setzero_si128();
        const __m128i slope = _mm_set1_epi16(static_cast<int16_t>(slope_));
        const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(offset_));
        const __m128i foot = _mm_set1_epi16(static_cast<int16_t>(foot_));
        const __m128i half = _mm_set1_epi16(128);
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
        const auto scaleHalf = [&](__m128i x) {
            const __m128i x8 = _mm_slli_epi16(x, 8);
            const __m128i curve = _mm_srli_epi16(_mm_subs_epu16(_mm_mulhi_epu16(x8, slope), offset), 8);
            const __m128i straight = _mm_srli_epi16(_mm_adds_epu16(_mm_mulhi_epu16(x8, foot), half), 8);
            return std::pair{curve, straight};
        };
        for (; !tableOnly && i + 4 <= count; i += 4) {
            uint8_t* q = p + i * 4;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const auto [c0, s0] = scaleHalf(_mm_unpacklo_epi8(v, zero));
            const auto [c1, s1] = scaleHalf(_mm_unpackhi_epi8(v, zero));
            const __m128i scaled = _mm_max_epu8(_mm_packus_epi16(c0, c1), _mm_packus_epi16(s0, s1));
            const __m128i out = _mm_or_si128(_mm_andnot_si128(alpha, scaled), _mm_and_si128(alpha, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), out);
        }
#endif
        for (; i < count; ++i) {
            uint8_t* q = p + i * 4;
            q[0] = table_[q[0]];
            q[1] = table_[q[1]];
            q[2] = table_[q[2]];
        }
    }

private:
    const std::array<uint8_t, 256>& table_;
    uint16_t slope_ = 0;
    uint16_t offset_ = 0;
    uint16_t foot_ = 0;
};

} // namespace

void fill(ImageView dst, PixelRect area, Rgb color) {
    clearUpperVectorState();
    area = area.intersected({0, 0, dst.width, dst.height});
    if (area.isEmpty() || !dst.data) {
        return;
    }
    const uint8_t pixel[4] = {toByte(color.blue), toByte(color.green), toByte(color.red), 255};
    uint8_t* first = dst.row(rowOf(area.y, dst.height)) + area.x * 4;
    for (int i = 0; i < area.width; ++i) {
        std::memcpy(first + i * 4, pixel, 4);
    }
    for (int y = area.y + 1; y < area.maxY(); ++y) {
        std::memcpy(dst.row(rowOf(y, dst.height)) + area.x * 4, first, static_cast<std::size_t>(area.width) * 4);
    }
}

void drawScaled(ImageContext& ctx, ConstImageView src, PixelRectF from, ImageView dst, PixelRectF to, PixelRect clip,
                Compose compose, const MaskView* mask) {
    clearUpperVectorState();
    if (!src.data || !dst.data || src.width <= 0 || src.height <= 0 || !finite(from) || !finite(to)) {
        return;
    }
    if (!(from.width > 0 && from.height > 0 && to.width > 0 && to.height > 0)) {
        return;
    }
    if (compose == Compose::mask && (!mask || !mask->data || mask->width <= 0 || mask->height <= 0)) {
        return;
    }
    const PixelRect area = to.centres().intersected(clip).intersected({0, 0, dst.width, dst.height});
    if (area.isEmpty()) {
        return;
    }
    const double sx = from.width / to.width;
    const double sy = from.height / to.height;
    const int n = area.width;

    // Columns: which source pixels and weights, and which columns the source covers at all.
    const ImageContext::ColumnMapping mapping{src.width, from.x, from.width, to.x, to.width, area.x, n,
                                              compose == Compose::mask ? mask->width : 0};
    if (!(ctx.columnMapping == mapping)) {
        ctx.columnMapping = mapping;
        ctx.filteredSource = nullptr;
        ctx.columnStart.resize(n);
        ctx.columnWeights.resize(static_cast<std::size_t>(n) * 8);
        ctx.firstInside = n;
        ctx.endInside = 0;
        for (int k = 0; k < n; ++k) {
            const double x = from.x + (area.x + k + 0.5 - to.x) * sx;
            int start = 0;
            int q = 0;
            if (x >= 0 && x <= src.width) {
                ctx.firstInside = std::min(ctx.firstInside, k);
                ctx.endInside = k + 1;
                samplePair(x - 0.5, src.width, start, q);
            }
            ctx.columnStart[k] = start;
            int16_t* w = &ctx.columnWeights[static_cast<std::size_t>(k) * 8];
            for (int c = 0; c < 4; ++c) {
                w[c] = static_cast<int16_t>(128 - q);
                w[c + 4] = static_cast<int16_t>(q);
            }
        }
        if (compose == Compose::mask) {
            ctx.maskColumns.resize(n);
            for (int k = 0; k < n; ++k) {
                const double u = (area.x + k + 0.5 - to.x) / to.width;
                ctx.maskColumns[k] = std::clamp(static_cast<int>(std::floor(u * mask->width)), 0, mask->width - 1);
            }
        }
    }
    const int firstInside = ctx.firstInside;
    const int endInside = ctx.endInside;
    const int inside = std::max(0, endInside - firstInside);
    if (ctx.filteredSource != src.data) {
        ctx.filteredSource = src.data;
        ctx.filteredRowA = -1;
        ctx.filteredRowB = -1;
    }
    ctx.filteredA.resize(static_cast<std::size_t>(std::max(inside, 1)) * 4);
    ctx.filteredB.resize(static_cast<std::size_t>(std::max(inside, 1)) * 4);
    ctx.outputRow.resize(static_cast<std::size_t>(n) * 4);
    int& keyA = ctx.filteredRowA;
    int& keyB = ctx.filteredRowB;
    const bool narrow = src.width < 2;
    const auto filtered = [&](int row, int keep) -> const uint16_t* {
        if (keyA == row) {
            return ctx.filteredA.data();
        }
        if (keyB == row) {
            return ctx.filteredB.data();
        }
        const bool intoA = keyA != keep;
        uint16_t* out = intoA ? ctx.filteredA.data() : ctx.filteredB.data();
        filterRow(src.row(row), ctx.columnStart.data() + firstInside,
                  ctx.columnWeights.data() + static_cast<std::size_t>(firstInside) * 8, inside, narrow, out);
        (intoA ? keyA : keyB) = row;
        return out;
    };

    // A whole-pixel copy needs no filtering.
    const double offX = from.x - to.x;
    const double offY = from.y - to.y;
    const bool plainCopy =
        compose == Compose::copy && sx == 1.0 && sy == 1.0 && offX == std::floor(offX) && offY == std::floor(offY);

    // Rows in memory order, top first: the writes then run as one stream through memory.
    for (int y = area.maxY() - 1; y >= area.y; --y) {
        uint8_t* drow = dst.row(rowOf(y, dst.height)) + area.x * 4;
        const double ys = from.y + (y + 0.5 - to.y) * sy;
        const bool rowInside = ys >= 0 && ys <= src.height && inside > 0;
        if (!rowInside) {
            if (compose == Compose::copy) {
                fillBlack(drow, n);
            }
            continue;
        }
        if (compose == Compose::copy) {
            fillBlack(drow, firstInside);
            fillBlack(drow + endInside * 4, n - endInside);
        }
        int r0 = 0;
        int g = 0;
        samplePair(rowCoordinate(ys, src.height) - 0.5, src.height, r0, g);
        int r1 = std::min(r0 + 1, src.height - 1);
        if (g == 128) {
            r0 = r1;
            g = 0;
        }
        if (plainCopy) {
            const int x0 = area.x + firstInside + static_cast<int>(offX);
            std::memcpy(drow + firstInside * 4, src.row(r0) + x0 * 4, static_cast<std::size_t>(inside) * 4);
            continue;
        }
        const uint16_t* a = filtered(r0, g > 0 ? r1 : -1);
        const uint16_t* b = g > 0 ? filtered(r1, r0) : a;
        if (compose == Compose::copy) {
            blendRows(a, b, g, inside, drow + firstInside * 4);
            continue;
        }
        uint8_t* tmp = ctx.outputRow.data();
        blendRows(a, b, g, inside, tmp);
        if (compose == Compose::sourceOver) {
            composeOver(drow + firstInside * 4, tmp, inside);
        } else {
            const double v = (y + 0.5 - to.y) / to.height;
            const int my = std::clamp(static_cast<int>(std::floor(v * mask->height)), 0, mask->height - 1);
            composeMasked(drow + firstInside * 4, tmp, mask->row(rowOf(my, mask->height)),
                          ctx.maskColumns.data() + firstInside, inside);
        }
    }
}

void drawScaledPlane(ImageContext& ctx, PlaneView src, PixelRectF from, PlaneTarget dst, PixelRectF to,
                     std::array<uint8_t, 2> outside) {
    clearUpperVectorState();
    const int ch = src.channels;
    if (!src.data || !dst.data || src.width <= 0 || src.height <= 0 || ch < 1 || ch > 2 || dst.channels != ch ||
        !finite(from) || !finite(to) || !(from.width > 0 && from.height > 0 && to.width > 0 && to.height > 0)) {
        return;
    }
    const PixelRect area = to.centres().intersected({0, 0, dst.width, dst.height});
    if (area.isEmpty()) {
        return;
    }
    const double sx = from.width / to.width;
    const double sy = from.height / to.height;
    const int n = area.width;
    // Column tables of their own: these mappings never continue a BGRA one.
    ctx.columnMapping = {};
    ctx.filteredSource = nullptr;
    ctx.columnStart.resize(n);
    ctx.columnWeights.resize(n);
    int firstInside = n;
    int endInside = 0;
    for (int k = 0; k < n; ++k) {
        const double x = from.x + (area.x + k + 0.5 - to.x) * sx;
        int start = 0;
        int q = 0;
        if (x >= 0 && x <= src.width) {
            firstInside = std::min(firstInside, k);
            endInside = k + 1;
            samplePair(x - 0.5, src.width, start, q);
        }
        ctx.columnStart[k] = start;
        ctx.columnWeights[k] = static_cast<int16_t>(q);
    }
    const int inside = std::max(0, endInside - firstInside);
    ctx.filteredA.resize(static_cast<std::size_t>(std::max(inside, 1)) * ch);
    ctx.filteredB.resize(static_cast<std::size_t>(std::max(inside, 1)) * ch);
    int keyA = -1;
    int keyB = -1;
    const auto filtered = [&](int row, int keep) -> const uint16_t* {
        if (keyA == row) {
            return ctx.filteredA.data();
        }
        if (keyB == row) {
            return ctx.filteredB.data();
        }
        const bool intoA = keyA != keep;
        uint16_t* out = intoA ? ctx.filteredA.data() : ctx.filteredB.data();
        const uint8_t* line = src.data + static_cast<std::ptrdiff_t>(row) * src.stride;
        for (int k = 0; k < inside; ++k) {
            const int start = ctx.columnStart[firstInside + k];
            const int q = ctx.columnWeights[firstInside + k];
            for (int c = 0; c < ch; ++c) {
                const int second = q > 0 ? line[(start + 1) * ch + c] : 0;
                out[k * ch + c] = static_cast<uint16_t>(line[start * ch + c] * (128 - q) + second * q);
            }
        }
        (intoA ? keyA : keyB) = row;
        return out;
    };
    const auto fillOutside = [&](uint8_t* p, int count) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < ch; ++c) {
                p[i * ch + c] = outside[c];
            }
        }
    };
    for (int y = area.maxY() - 1; y >= area.y; --y) { // memory order, as drawScaled
        uint8_t* drow = dst.data + static_cast<std::ptrdiff_t>(rowOf(y, dst.height)) * dst.stride + area.x * ch;
        const double ys = from.y + (y + 0.5 - to.y) * sy;
        if (!(ys >= 0 && ys <= src.height) || inside == 0) {
            fillOutside(drow, n);
            continue;
        }
        fillOutside(drow, firstInside);
        fillOutside(drow + endInside * ch, n - endInside);
        int r0 = 0;
        int g = 0;
        samplePair(rowCoordinate(ys, src.height) - 0.5, src.height, r0, g);
        const int r1 = std::min(r0 + 1, src.height - 1);
        if (g == 128) {
            r0 = r1;
            g = 0;
        }
        const uint16_t* a = filtered(r0, g > 0 ? r1 : -1);
        const uint16_t* b = g > 0 ? filtered(r1, r0) : a;
        blendValues(a, b, g, inside * ch, drow + firstInside * ch);
    }
}

void sourceOver(ImageView dst, ConstImageView src, int x, int y, PixelRect clip) {
    clearUpperVectorState();
    if (!dst.data || !src.data) {
        return;
    }
    const PixelRect area =
        PixelRect{x, y, src.width, src.height}.intersected(clip).intersected({0, 0, dst.width, dst.height});
    if (area.isEmpty()) {
        return;
    }
    for (int j = area.y; j < area.maxY(); ++j) {
        const uint8_t* s = src.row(rowOf(j - y, src.height)) + (area.x - x) * 4;
        composeOver(dst.row(rowOf(j, dst.height)) + area.x * 4, s, area.width);
    }
}

void blendWithScaled(ImageContext& ctx, ImageView dst, PixelRect area, const RadialGradient& gradient, double factor,
                     Light light) {
    clearUpperVectorState();
    area = area.intersected({0, 0, dst.width, dst.height});
    if (area.isEmpty() || !dst.data || !std::isfinite(factor) || !std::isfinite(gradient.centerX) ||
        !std::isfinite(gradient.centerY)) {
        return;
    }
    factor = std::clamp(factor, 0.0, 1.0);
    std::array<uint8_t, 256> encodedTable{};
    if (light == Light::encoded) {
        for (int i = 0; i < 256; ++i) {
            encodedTable[i] = static_cast<uint8_t>(std::lround(i * factor));
        }
    }
    const std::array<uint8_t, 256>& table = light == Light::linear ? ctx.scaleTable(factor) : encodedTable;
    const uint8_t* edge = ctx.edgeTable(factor, light == Light::linear);
    const double inner = std::max(0.0, gradient.inner);
    const double outer = std::max(inner, gradient.outer);
    const double band = outer - inner;

    const ColourScaler scaler(factor, light, table);
    const auto scaleAll = [&scaler](uint8_t* p, int count) { scaler.apply(p, count); };
    // Columns [from, end) whose centres lie within radius of the centre, on a row dy away.
    const auto span = [&](double radius, double dy, int& from, int& end) {
        const double r2 = radius * radius - dy * dy;
        if (r2 <= 0) {
            from = end = area.x;
            return;
        }
        const double half = std::sqrt(r2);
        centresWithin(gradient.centerX - half, gradient.centerX + half, from, end);
        from = std::clamp(from, area.x, area.maxX());
        end = std::clamp(end, from, area.maxX());
    };

    for (int y = area.y; y < area.maxY(); ++y) {
        uint8_t* row = dst.row(rowOf(y, dst.height));
        const double dy = y + 0.5 - gradient.centerY;
        int outFrom = 0;
        int outEnd = 0;
        int inFrom = 0;
        int inEnd = 0;
        span(outer, dy, outFrom, outEnd);
        span(inner, dy, inFrom, inEnd);
        if (inEnd <= inFrom) {
            inFrom = inEnd = outEnd;
        }
        scaleAll(row + area.x * 4, outFrom - area.x);
        scaleAll(row + outEnd * 4, area.maxX() - outEnd);
        // The soft edge: left of the bright disc and right of it.
        const float dy2 = static_cast<float>(dy * dy);
        const float centerX = static_cast<float>(gradient.centerX);
        const float outerF = static_cast<float>(outer);
        const float innerF = static_cast<float>(inner);
        const float levelsPerPixel = band > 0 ? static_cast<float>(ImageContext::edgeLevels / band) : 0.0f;
        for (const auto& [from, end] : {std::pair{outFrom, inFrom}, std::pair{inEnd, outEnd}}) {
            for (int x = from; x < end; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - centerX;
                const float d = std::sqrt(dx * dx + dy2);
                const float level = band > 0 ? (outerF - d) * levelsPerPixel
                                             : (d < innerF ? static_cast<float>(ImageContext::edgeLevels) : 0.0f);
                const int m = std::clamp(static_cast<int>(level + 0.5f), 0, ImageContext::edgeLevels);
                const uint8_t* t = edge + m * 256;
                uint8_t* p = row + x * 4;
                p[0] = t[p[0]];
                p[1] = t[p[1]];
                p[2] = t[p[2]];
            }
        }
    }
}

} // namespace zelvo
