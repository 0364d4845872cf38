#include "platform/image/ColorConversion.h"

#include "platform/image/VectorState.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo {

namespace {

constexpr int shift = 14;
constexpr int one = 1 << shift;
constexpr int half = 1 << (shift - 1);

struct Coefficients {
    double kr;
    double kb;
    double lumaScale;   // R'G'B' 0…255 → luma steps
    double chromaScale; // R'G'B' 0…255 → chroma steps
    int lumaOffset;
};

Coefficients coefficients(YCbCrEncoding e) {
    const double kr = e.bt709 ? 0.2126 : 0.299;
    const double kb = e.bt709 ? 0.0722 : 0.114;
    return {kr, kb, e.videoRange ? 219.0 / 255.0 : 1.0, e.videoRange ? 224.0 / 255.0 : 1.0, e.videoRange ? 16 : 0};
}

int fixed(double v) { return static_cast<int>(std::lround(v * one)); }

uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The chroma of the 2 × 2 blocks of two rows, four blocks at a time; returns the first pixel column
// left for the caller. Coefficients (b, g, r) apply to sums of four pixels.
int chromaRow(const uint8_t* top, const uint8_t* bottom, int width, const std::array<int, 3>& cb,
              const std::array<int, 3>& cr, int bias, uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto weights = [](const std::array<int, 3>& k) {
        return _mm_set_epi16(0, static_cast<int16_t>(k[2]), static_cast<int16_t>(k[1]), static_cast<int16_t>(k[0]), 0,
                             static_cast<int16_t>(k[2]), static_cast<int16_t>(k[1]), static_cast<int16_t>(k[0]));
    };
    const __m128i kcb = weights(cb);
    const __m128i kcr = weights(cr);
    const __m128i b32 = _mm_set1_epi32(bias);
    // Sums of one block in lanes 0–3: two pixels of each row.
    const auto block = [&](__m128i t, __m128i b) {
        const __m128i v = _mm_add_epi16(t, b);
        return _mm_add_epi16(v, _mm_srli_si128(v, 8));
    };
    // Two blocks' values from their sums (lanes 0–3 and 4–7), in 32-bit lanes 0 and 2.
    const auto apply = [](__m128i sums, __m128i k) {
        const __m128i t = _mm_madd_epi16(sums, k);
        return _mm_add_epi32(t, _mm_srli_epi64(t, 32));
    };
    const auto gather = [&](__m128i lo, __m128i hi) {
        const __m128i l = _mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i h = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 1, 2, 0));
        return _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi64(l, h), b32), shift);
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 4));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 4 + 16));
        const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 4));
        const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 4 + 16));
        const __m128i s01 = _mm_unpacklo_epi64(block(_mm_unpacklo_epi8(t0, zero), _mm_unpacklo_epi8(u0, zero)),
                                               block(_mm_unpackhi_epi8(t0, zero), _mm_unpackhi_epi8(u0, zero)));
        const __m128i s23 = _mm_unpacklo_epi64(block(_mm_unpacklo_epi8(t1, zero), _mm_unpacklo_epi8(u1, zero)),
                                               block(_mm_unpackhi_epi8(t1, zero), _mm_unpackhi_epi8(u1, zero)));
        const __m128i vcb = gather(apply(s01, kcb), apply(s23, kcb));
        const __m128i vcr = gather(apply(s01, kcr), apply(s23, kcr));
        // Interleaved Cb Cr of the four blocks.
        const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(vcb, vcr), _mm_unpackhi_epi32(vcb, vcr));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(pairs, pairs));
    }
#endif
    return x;
}

// One row of luma from BGRA; coefficients with `shift` fractional bits.
void lumaRow(const uint8_t* pixels, int width, int yr, int yg, int yb, int bias, uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_set_epi16(0, static_cast<int16_t>(yr), static_cast<int16_t>(yg), static_cast<int16_t>(yb), 0,
                                    static_cast<int16_t>(yr), static_cast<int16_t>(yg), static_cast<int16_t>(yb));
    const __m128i b32 = _mm_set1_epi32(bias);
    // Two pixels' (b·kb + g·kg, r·kr) pairs summed into one value per pixel.
    const auto twoPixels = [&](__m128i px16) {
        const __m128i t = _mm_madd_epi16(px16, k);
        return _mm_add_epi32(t, _mm_srli_epi64(t, 32));
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x * 4 + 16));
        // Lanes 0 and 2 of each hold pixels 0/1, 2/3, …
        const __m128i s0 = twoPixels(_mm_unpacklo_epi8(a, zero));
        const __m128i s1 = twoPixels(_mm_unpackhi_epi8(a, zero));
        const __m128i s2 = twoPixels(_mm_unpacklo_epi8(b, zero));
        const __m128i s3 = twoPixels(_mm_unpackhi_epi8(b, zero));
        const auto gather = [&](__m128i lo, __m128i hi) {
            const __m128i l = _mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i h = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 1, 2, 0));
            return _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi64(l, h), b32), shift);
        };
        const __m128i y0 = gather(s0, s1);
        const __m128i y1 = gather(s2, s3);
        const __m128i y16 = _mm_packs_epi32(y0, y1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(y16, y16));
    }
#endif
    for (; x < width; ++x) {
        const uint8_t* p = pixels + x * 4;
        out[x] = clampByte((yr * p[2] + yg * p[1] + yb * p[0] + bias) >> shift);
    }
}

} // namespace

void nv12ToBgra(const Nv12View& src, YCbCrEncoding encoding, ImageView dst) {
    nv12ToBgra(src, encoding, dst, 0, dst.height);
}

void nv12ToBgra(const Nv12View& src, YCbCrEncoding encoding, ImageView dst, int bottom, int top, int left,
                int right) {
    clearUpperVectorState();
    // Columns widened to the eight-pixel groups of a whole row, so each pixel is converted exactly as
    // it would be with the whole row.
    const int fullWidth = std::min(src.width, dst.width) & ~1;
    const int askedEnd = std::clamp(right, 0, fullWidth);
    const int askedStart = std::clamp(left, 0, fullWidth);
    const int width = std::min(fullWidth, (askedEnd + 7) & ~7); // the end column
    const int height = std::min(src.height, dst.height) & ~1;
    const int firstColumn = askedStart & ~7;
    if (!src.luma || !src.chroma || !dst.data || askedEnd <= askedStart || height <= 0) {
        return;
    }
    // Memory rows, top down, on whole chroma rows.
    const int firstRow = std::clamp(rowOf(std::max(top, bottom) - 1, dst.height) & ~1, 0, height);
    const int endRow = std::clamp((rowOf(std::min(top, bottom), dst.height) + 2) & ~1, firstRow, height);
    const Coefficients c = coefficients(encoding);
    const double kg = 1 - c.kr - c.kb;
    // R' = y + cr·(2 − 2kr); B' = y + cb·(2 − 2kb); G' = y − (cb·kb(2 − 2kb) + cr·kr(2 − 2kr)) / kg.
    const int yScale = fixed(1 / c.lumaScale);
    const int crToR = fixed((2 - 2 * c.kr) / c.chromaScale);
    const int cbToB = fixed((2 - 2 * c.kb) / c.chromaScale);
    const int cbToG = fixed(c.kb * (2 - 2 * c.kb) / kg / c.chromaScale);
    const int crToG = fixed(c.kr * (2 - 2 * c.kr) / kg / c.chromaScale);
    for (int row = firstRow; row < endRow; ++row) {
        const uint8_t* y = src.luma + static_cast<std::ptrdiff_t>(row) * src.lumaStride;
        const uint8_t* uv = src.chroma + static_cast<std::ptrdiff_t>(row / 2) * src.chromaStride;
        uint8_t* out = dst.row(row);
        int x = firstColumn;
#if defined(__SSE2__)
        // Eight pixels at a time in 16 bits: luma with 5 fractional bits, chroma terms likewise.
        const __m128i zero = _mm_setzero_si128();
        const __m128i lumaOffset = _mm_set1_epi8(static_cast<char>(c.lumaOffset));
        const __m128i yk = _mm_set1_epi16(static_cast<int16_t>(std::lround(32768.0 / c.lumaScale / 2)));
        const auto k13 = [](double v) { return _mm_set1_epi16(static_cast<int16_t>(std::lround(v * 8192))); };
        const __m128i kr = k13((2 - 2 * c.kr) / c.chromaScale);
        const __m128i kb = k13((2 - 2 * c.kb) / c.chromaScale);
        const __m128i kgb = k13(c.kb * (2 - 2 * c.kb) / kg / c.chromaScale);
        const __m128i kgr = k13(c.kr * (2 - 2 * c.kr) / kg / c.chromaScale);
        const __m128i bias = _mm_set1_epi16(128);
        const __m128i round = _mm_set1_epi16(16);
        const __m128i low16 = _mm_set1_epi32(0xffff);
        const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xff));
        for (; x + 8 <= width; x += 8) {
            const __m128i y8 = _mm_subs_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), lumaOffset);
            const __m128i luma = _mm_mulhi_epu16(_mm_slli_epi16(_mm_unpacklo_epi8(y8, zero), 7), yk);
            const __m128i uv16 = _mm_sub_epi16(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uv + x)), zero), bias);
            __m128i cb = _mm_and_si128(uv16, low16);
            cb = _mm_slli_epi16(_mm_or_si128(cb, _mm_slli_epi32(cb, 16)), 7);
            __m128i cr = _mm_srli_epi32(uv16, 16);
            cr = _mm_slli_epi16(_mm_or_si128(cr, _mm_slli_epi32(cr, 16)), 7);
            // mulhi of (c << 7) by k·2^13 leaves c·k with 4 fractional bits; doubled to 5.
            const auto term = [](__m128i v, __m128i k) {
                const __m128i t = _mm_mulhi_epi16(v, k);
                return _mm_add_epi16(t, t);
            };
            const __m128i lumaR = _mm_add_epi16(luma, round);
            const __m128i r = _mm_srai_epi16(_mm_add_epi16(lumaR, term(cr, kr)), 5);
            const __m128i g = _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(lumaR, term(cb, kgb)), term(cr, kgr)), 5);
            const __m128i b = _mm_srai_epi16(_mm_add_epi16(lumaR, term(cb, kb)), 5);
            const __m128i b8 = _mm_packus_epi16(b, b);
            const __m128i g8 = _mm_packus_epi16(g, g);
            const __m128i r8 = _mm_packus_epi16(r, r);
            const __m128i bg = _mm_unpacklo_epi8(b8, g8);
            const __m128i ra = _mm_unpacklo_epi8(r8, opaque);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_unpacklo_epi16(bg, ra));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16), _mm_unpackhi_epi16(bg, ra));
        }
#endif
        for (; x < width; x += 2) {
            const int cb = uv[x] - 128;
            const int cr = uv[x + 1] - 128;
            const int r = crToR * cr;
            const int g = -cbToG * cb - crToG * cr;
            const int b = cbToB * cb;
            for (int i = 0; i < 2; ++i) {
                const int luma = std::max(y[x + i] - c.lumaOffset, 0) * yScale + half;
                uint8_t* p = out + (x + i) * 4;
                p[0] = clampByte((luma + b) >> shift);
                p[1] = clampByte((luma + g) >> shift);
                p[2] = clampByte((luma + r) >> shift);
                p[3] = 255;
            }
        }
    }
}

void bgraToNv12(ConstImageView src, YCbCrEncoding encoding, const Nv12Target& dst) {
    bgraToNv12(src, encoding, dst, 0, src.height);
}

void bgraToNv12(ConstImageView src, YCbCrEncoding encoding, const Nv12Target& dst, int bottom, int top) {
    clearUpperVectorState();
    const int width = std::min(src.width, dst.width) & ~1;
    const int height = std::min(src.height, dst.height) & ~1;
    if (!src.data || !dst.luma || !dst.chroma || width <= 0 || height <= 0) {
        return;
    }
    // Memory rows, top down, on whole chroma rows.
    const int firstRow = std::clamp(rowOf(std::max(top, bottom) - 1, src.height) & ~1, 0, height);
    const int endRow = std::clamp((rowOf(std::min(top, bottom), src.height) + 2) & ~1, firstRow, height);
    const Coefficients c = coefficients(encoding);
    const double kg = 1 - c.kr - c.kb;
    const int yr = fixed(c.kr * c.lumaScale);
    const int yg = fixed(kg * c.lumaScale);
    const int yb = fixed(c.kb * c.lumaScale);
    const int lumaBias = (c.lumaOffset << shift) + half;
    // Cb = (B' − Y) / (2 − 2kb), Cr = (R' − Y) / (2 − 2kr), on sums of four pixels.
    const double cbDiv = (2 - 2 * c.kb) / c.chromaScale;
    const double crDiv = (2 - 2 * c.kr) / c.chromaScale;
    const int ubr = fixed(-c.kr / cbDiv / 4);
    const int ubg = fixed(-kg / cbDiv / 4);
    const int ubb = fixed((1 - c.kb) / cbDiv / 4);
    const int vrr = fixed((1 - c.kr) / crDiv / 4);
    const int vrg = fixed(-kg / crDiv / 4);
    const int vrb = fixed(-c.kb / crDiv / 4);
    const std::array<int, 3> cb{ubb, ubg, ubr};
    const std::array<int, 3> cr{vrb, vrg, vrr};
    const int chromaBias = (128 << shift) + half;
    for (int row = firstRow; row < endRow; row += 2) {
        const uint8_t* upper = src.row(row);
        const uint8_t* lower = src.row(row + 1);
        uint8_t* yTop = dst.luma + static_cast<std::ptrdiff_t>(row) * dst.lumaStride;
        uint8_t* yBottom = yTop + dst.lumaStride;
        uint8_t* uv = dst.chroma + static_cast<std::ptrdiff_t>(row / 2) * dst.chromaStride;
        lumaRow(upper, width, yr, yg, yb, lumaBias, yTop);
        lumaRow(lower, width, yr, yg, yb, lumaBias, yBottom);
        int x = chromaRow(upper, lower, width, cb, cr, chromaBias, uv);
        for (; x < width; x += 2) {
            const uint8_t* p = upper + x * 4;
            const uint8_t* q = lower + x * 4;
            const int b = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int r = p[2] + p[6] + q[2] + q[6];
            uv[x] = clampByte((ubr * r + ubg * g + ubb * b + chromaBias) >> shift);
            uv[x + 1] = clampByte((vrr * r + vrg * g + vrb * b + chromaBias) >> shift);
        }
    }
}

} // namespace zelvo
