#include "platform/image/ColorConversion.h"

#include <algorithm>
#include <cmath>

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

} // namespace

void nv12ToBgra(const Nv12View& src, YCbCrEncoding encoding, ImageView dst) {
    const int width = std::min(src.width, dst.width) & ~1;
    const int height = std::min(src.height, dst.height) & ~1;
    if (!src.luma || !src.chroma || !dst.data || width <= 0 || height <= 0) {
        return;
    }
    const Coefficients c = coefficients(encoding);
    const double kg = 1 - c.kr - c.kb;
    // R' = y + cr·(2 − 2kr); B' = y + cb·(2 − 2kb); G' = y − (cb·kb(2 − 2kb) + cr·kr(2 − 2kr)) / kg.
    const int yScale = fixed(1 / c.lumaScale);
    const int crToR = fixed((2 - 2 * c.kr) / c.chromaScale);
    const int cbToB = fixed((2 - 2 * c.kb) / c.chromaScale);
    const int cbToG = fixed(c.kb * (2 - 2 * c.kb) / kg / c.chromaScale);
    const int crToG = fixed(c.kr * (2 - 2 * c.kr) / kg / c.chromaScale);
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = src.luma + static_cast<std::ptrdiff_t>(row) * src.lumaStride;
        const uint8_t* uv = src.chroma + static_cast<std::ptrdiff_t>(row / 2) * src.chromaStride;
        uint8_t* out = dst.row(row);
        for (int x = 0; x < width; x += 2) {
            const int cb = uv[x] - 128;
            const int cr = uv[x + 1] - 128;
            const int r = crToR * cr;
            const int g = -cbToG * cb - crToG * cr;
            const int b = cbToB * cb;
            for (int i = 0; i < 2; ++i) {
                const int luma = (y[x + i] - c.lumaOffset) * yScale + half;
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
    const int width = std::min(src.width, dst.width) & ~1;
    const int height = std::min(src.height, dst.height) & ~1;
    if (!src.data || !dst.luma || !dst.chroma || width <= 0 || height <= 0) {
        return;
    }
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
    const int chromaBias = (128 << shift) + half;
    for (int row = 0; row < height; row += 2) {
        const uint8_t* top = src.row(row);
        const uint8_t* bottom = src.row(row + 1);
        uint8_t* yTop = dst.luma + static_cast<std::ptrdiff_t>(row) * dst.lumaStride;
        uint8_t* yBottom = yTop + dst.lumaStride;
        uint8_t* uv = dst.chroma + static_cast<std::ptrdiff_t>(row / 2) * dst.chromaStride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = top + x * 4;
            const uint8_t* q = bottom + x * 4;
            yTop[x] = clampByte((yr * p[2] + yg * p[1] + yb * p[0] + lumaBias) >> shift);
            yBottom[x] = clampByte((yr * q[2] + yg * q[1] + yb * q[0] + lumaBias) >> shift);
        }
        for (int x = 0; x < width; x += 2) {
            const uint8_t* p = top + x * 4;
            const uint8_t* q = bottom + x * 4;
            const int b = p[0] + p[4] + q[0] + q[4];
            const int g = p[1] + p[5] + q[1] + q[5];
            const int r = p[2] + p[6] + q[2] + q[6];
            uv[x] = clampByte((ubr * r + ubg * g + ubb * b + chromaBias) >> shift);
            uv[x + 1] = clampByte((vrr * r + vrg * g + vrb * b + chromaBias) >> shift);
        }
    }
}

} // namespace zelvo
