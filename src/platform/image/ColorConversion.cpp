#include "platform/image/ColorConversion.h"

#include "platform/image/VectorState.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZELVO_WIDE_KERNELS 1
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

// Weights (b, g, r) with `shift` fractional bits; the chroma's apply to sums of four pixels.
struct RowWeights {
    std::array<int, 3> luma;
    std::array<int, 3> cb;
    std::array<int, 3> cr;
    int lumaBias;
    int chromaBias;
};

#if defined(ZELVO_WIDE_KERNELS)
// rowPairVector's steps for sixteen pixels of each row at a time, on processors with AVX2: each 128-bit
// lane does what one SSE2 step does for eight of them, so the values are the same. rowPairWide clears the
// upper halves itself before it returns (instrumented builds leave them dirty otherwise), so the SSE2 code
// after it runs at full speed.
#define ZELVO_AVX2 __attribute__((target("avx2")))

ZELVO_AVX2 __m256i wideWeights(const std::array<int, 3>& w) {
    return _mm256_broadcastsi128_si256(_mm_set_epi16(0, static_cast<int16_t>(w[2]), static_cast<int16_t>(w[1]),
                                                     static_cast<int16_t>(w[0]), 0, static_cast<int16_t>(w[2]),
                                                     static_cast<int16_t>(w[1]), static_cast<int16_t>(w[0])));
}

ZELVO_AVX2 __m256i wideApply(__m256i p01, __m256i p23, __m256i w, __m256i bias) {
    const __m256 a = _mm256_castsi256_ps(_mm256_madd_epi16(p01, w));
    const __m256 b = _mm256_castsi256_ps(_mm256_madd_epi16(p23, w));
    const __m256i whole = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                           _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    return _mm256_srai_epi32(_mm256_add_epi32(whole, bias), shift);
}

// Pixels 0–3 and 8–11 of sixteen in the low lane, 4–7 and 12–15 in the high one, widened to 16 bits:
// each lane then holds the eight pixels of one SSE2 step.
ZELVO_AVX2 void wideLoad(const uint8_t* pixels, __m256i (&out)[4]) {
    const __m128i* p = reinterpret_cast<const __m128i*>(pixels);
    const __m256i first =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p)), _mm_loadu_si128(p + 2), 1);
    const __m256i second =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(p + 1)), _mm_loadu_si128(p + 3), 1);
    const __m256i zero = _mm256_setzero_si256();
    out[0] = _mm256_unpacklo_epi8(first, zero);
    out[1] = _mm256_unpackhi_epi8(first, zero);
    out[2] = _mm256_unpacklo_epi8(second, zero);
    out[3] = _mm256_unpackhi_epi8(second, zero);
}

ZELVO_AVX2 __m256i wideBlocks(__m256i t, __m256i u) {
    const __m256i v = _mm256_add_epi16(t, u);
    return _mm256_add_epi16(v, _mm256_srli_si256(v, 8));
}

ZELVO_AVX2 int rowPairWide(const uint8_t* top, const uint8_t* bottom, int width, const RowWeights& k, uint8_t* yTop,
                           uint8_t* yBottom, uint8_t* uv) {
    const __m256i ky = wideWeights(k.luma);
    const __m256i kcb = wideWeights(k.cb);
    const __m256i kcr = wideWeights(k.cr);
    const __m256i lumaBias = _mm256_set1_epi32(k.lumaBias);
    const __m256i chromaBias = _mm256_set1_epi32(k.chromaBias);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i t[4];
        __m256i u[4];
        wideLoad(top + x * 4, t);
        wideLoad(bottom + x * 4, u);
        const __m256i lumaTop =
            _mm256_packs_epi32(wideApply(t[0], t[1], ky, lumaBias), wideApply(t[2], t[3], ky, lumaBias));
        const __m256i lumaBottom =
            _mm256_packs_epi32(wideApply(u[0], u[1], ky, lumaBias), wideApply(u[2], u[3], ky, lumaBias));
        // Per lane: eight of the top row, then eight of the bottom row; the top row's sixteen go first.
        const __m256i lumas =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(lumaTop, lumaBottom), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x), _mm256_castsi256_si128(lumas));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x), _mm256_extracti128_si256(lumas, 1));
        const __m256i s01 = _mm256_unpacklo_epi64(wideBlocks(t[0], u[0]), wideBlocks(t[1], u[1]));
        const __m256i s23 = _mm256_unpacklo_epi64(wideBlocks(t[2], u[2]), wideBlocks(t[3], u[3]));
        const __m256i vcb = wideApply(s01, s23, kcb, chromaBias);
        const __m256i vcr = wideApply(s01, s23, kcr, chromaBias);
        const __m256i pairs = _mm256_packs_epi32(_mm256_unpacklo_epi32(vcb, vcr), _mm256_unpackhi_epi32(vcb, vcr));
        const __m256i chroma = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), _mm256_castsi256_si128(chroma));
    }
    _mm256_zeroupper();
    return x;
}

bool wideKernels() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}
#endif

// The luma of two rows and the chroma of their 2 × 2 blocks, eight pixels of each row at a time, from
// one read of the pixels; returns the first pixel column left for the caller. Gives exactly the values
// of the per-pixel formulas: the same integer sums, only grouped for the vector unit.
int rowPairVector(const uint8_t* top, const uint8_t* bottom, int width, const RowWeights& k, uint8_t* yTop,
                  uint8_t* yBottom, uint8_t* uv) {
    int x = 0;
#if defined(ZELVO_WIDE_KERNELS)
    if (wideKernels()) {
        x = rowPairWide(top, bottom, width, k, yTop, yBottom, uv);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // (b, g, r, 0) for two pixels: the alpha byte never counts.
    const auto weights = [](const std::array<int, 3>& w) {
        return _mm_set_epi16(0, static_cast<int16_t>(w[2]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[0]), 0,
                             static_cast<int16_t>(w[2]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[0]));
    };
    const __m128i ky = weights(k.luma);
    const __m128i kcb = weights(k.cb);
    const __m128i kcr = weights(k.cr);
    const __m128i lumaBias = _mm_set1_epi32(k.lumaBias);
    const __m128i chromaBias = _mm_set1_epi32(k.chromaBias);
    // madd gives (b·kb + g·kg, r·kr) for each of two pixels; of two such results, the four whole values.
    const auto sums = [](__m128i a, __m128i b) {
        const __m128 fa = _mm_castsi128_ps(a);
        const __m128 fb = _mm_castsi128_ps(b);
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                             _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
    };
    const auto apply = [&](__m128i p01, __m128i p23, __m128i w, __m128i bias) {
        return _mm_srai_epi32(_mm_add_epi32(sums(_mm_madd_epi16(p01, w), _mm_madd_epi16(p23, w)), bias), shift);
    };
    // Eight pixels, as four pairs of 16-bit BGRA, into eight 16-bit luma values.
    const auto luma = [&](const __m128i (&p)[4]) {
        return _mm_packs_epi32(apply(p[0], p[1], ky, lumaBias), apply(p[2], p[3], ky, lumaBias));
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 4));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 4 + 16));
        const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 4));
        const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 4 + 16));
        const __m128i t[4] = {_mm_unpacklo_epi8(t0, zero), _mm_unpackhi_epi8(t0, zero), _mm_unpacklo_epi8(t1, zero),
                              _mm_unpackhi_epi8(t1, zero)};
        const __m128i u[4] = {_mm_unpacklo_epi8(u0, zero), _mm_unpackhi_epi8(u0, zero), _mm_unpacklo_epi8(u1, zero),
                              _mm_unpackhi_epi8(u1, zero)};
        const __m128i lumas = _mm_packus_epi16(luma(t), luma(u));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(yTop + x), lumas);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(yBottom + x), _mm_srli_si128(lumas, 8));
        // Sums of each 2 × 2 block in 16 bits (at most 1020), two blocks to a register.
        const auto block = [&](int i) {
            const __m128i v = _mm_add_epi16(t[i], u[i]);
            return _mm_add_epi16(v, _mm_srli_si128(v, 8));
        };
        const __m128i s01 = _mm_unpacklo_epi64(block(0), block(1));
        const __m128i s23 = _mm_unpacklo_epi64(block(2), block(3));
        const __m128i vcb = apply(s01, s23, kcb, chromaBias);
        const __m128i vcr = apply(s01, s23, kcr, chromaBias);
        // Interleaved Cb Cr of the four blocks.
        const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(vcb, vcr), _mm_unpackhi_epi32(vcb, vcr));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(uv + x), _mm_packus_epi16(pairs, pairs));
    }
#endif
    return x;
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
    const RowWeights weights{{yb, yg, yr}, {ubb, ubg, ubr}, {vrb, vrg, vrr}, lumaBias, (128 << shift) + half};
    for (int row = firstRow; row < endRow; row += 2) {
        const uint8_t* upper = src.row(row);
        const uint8_t* lower = src.row(row + 1);
        uint8_t* yTop = dst.luma + static_cast<std::ptrdiff_t>(row) * dst.lumaStride;
        uint8_t* yBottom = yTop + dst.lumaStride;
        uint8_t* uv = dst.chroma + static_cast<std::ptrdiff_t>(row / 2) * dst.chromaStride;
        int x = rowPairVector(upper, lower, width, weights, yTop, yBottom, uv);
        for (; x < width; x += 2) {
            const uint8_t* p = upper + x * 4;
            const uint8_t* q = lower + x * 4;
            for (int i = 0; i < 2; ++i) {
                yTop[x + i] = clampByte((yr * p[4 * i + 2] + yg * p[4 * i + 1] + yb * p[4 * i] + lumaBias) >> shift);
                yBottom[x + i] = clampByte((yr * q[4 * i + 2] + yg * q[4 * i + 1] + yb * q[4 * i] + lumaBias) >> shift);
            }
            const int b = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int r = p[2] + p[6] + q[2] + q[6];
            uv[x] = clampByte((ubr * r + ubg * g + ubb * b + weights.chromaBias) >> shift);
            uv[x + 1] = clampByte((vrr * r + vrg * g + vrb * b + weights.chromaBias) >> shift);
        }
    }
}

} // namespace zelvo
