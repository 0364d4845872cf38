#include "platform/capture/x11/PictureOps.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::x11 {

namespace {

// Clips a width × height block placed at (x, y) to the picture; returns false when nothing is left.
bool clip(const PictureView& picture, int& x, int& y, int& width, int& height, int& skipX, int& skipY) {
    skipX = std::max(0, -x);
    skipY = std::max(0, -y);
    x += skipX;
    y += skipY;
    width = std::min(width - skipX, picture.width - x);
    height = std::min(height - skipY, picture.height - y);
    return width > 0 && height > 0;
}

// One row of `count` pixels copied with alpha set to 255; the hot loop of every grab.
void copyRowOpaque(uint8_t* __restrict to, const uint8_t* __restrict from, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 4), _mm_or_si128(pixels, alpha));
    }
#endif
    for (; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, from + i * 4, 4);
        pixel |= 0xFF000000u;
        std::memcpy(to + i * 4, &pixel, 4);
    }
}

inline uint8_t mulDiv255(uint32_t value, uint32_t factor) {
    const uint32_t t = value * factor + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

} // namespace

void copyPixels(const PictureView& destination, int x, int y, const uint8_t* source, int sourceStride,
                int width, int height, bool forceOpaque) {
    int skipX = 0;
    int skipY = 0;
    if (!clip(destination, x, y, width, height, skipX, skipY)) {
        return;
    }
    for (int row = 0; row < height; ++row) {
        const uint8_t* from = source + static_cast<ptrdiff_t>(row + skipY) * sourceStride + skipX * 4;
        uint8_t* to = destination.data + static_cast<ptrdiff_t>(y + row) * destination.stride + x * 4;
        if (forceOpaque) {
            copyRowOpaque(to, from, width);
        } else {
            std::memcpy(to, from, static_cast<size_t>(width) * 4);
        }
    }
}

void blendPixels(const PictureView& destination, int x, int y, const uint8_t* source, int sourceStride,
                 int width, int height) {
    int skipX = 0;
    int skipY = 0;
    if (!clip(destination, x, y, width, height, skipX, skipY)) {
        return;
    }
    for (int row = 0; row < height; ++row) {
        const uint8_t* from = source + static_cast<ptrdiff_t>(row + skipY) * sourceStride + skipX * 4;
        uint8_t* to = destination.data + static_cast<ptrdiff_t>(y + row) * destination.stride + x * 4;
        for (int i = 0; i < width; ++i) {
            const uint8_t* s = from + i * 4;
            uint8_t* d = to + i * 4;
            const uint32_t alpha = s[3];
            if (alpha == 255) {
                std::memcpy(d, s, 4);
            } else if (alpha != 0) {
                const uint32_t rest = 255 - alpha;
                for (int k = 0; k < 4; ++k) {
                    d[k] = static_cast<uint8_t>(std::min<uint32_t>(255, s[k] + mulDiv255(d[k], rest)));
                }
            } else if ((s[0] | s[1] | s[2]) != 0) {
                // Premultiplied colour with zero alpha adds light (an additive pixel).
                for (int k = 0; k < 3; ++k) {
                    d[k] = static_cast<uint8_t>(std::min<uint32_t>(255, uint32_t{s[k]} + d[k]));
                }
            }
        }
    }
}

void fillPixels(const PictureView& destination, const PixelRect& rect, uint32_t bgra) {
    const PixelRect area = rect.intersected({0, 0, destination.width, destination.height});
    for (int row = area.y; row < area.bottom(); ++row) {
        auto* to =
            reinterpret_cast<uint32_t*>(destination.data + static_cast<ptrdiff_t>(row) * destination.stride);
        std::fill(to + area.x, to + area.right(), bgra);
    }
}

void cutToShape(const PictureView& picture, std::span<const PixelRect> shape, bool forceOpaque) {
    std::vector<std::pair<int, int>> spans;
    for (int row = 0; row < picture.height; ++row) {
        spans.clear();
        for (const PixelRect& part : shape) {
            if (row >= part.y && row < part.bottom()) {
                const int left = std::max(part.x, 0);
                const int right = std::min(part.right(), picture.width);
                if (left < right) {
                    spans.emplace_back(left, right);
                }
            }
        }
        std::ranges::sort(spans);
        auto* pixels = reinterpret_cast<uint32_t*>(picture.data + static_cast<ptrdiff_t>(row) * picture.stride);
        int x = 0;
        for (const auto& [left, right] : spans) {
            if (left > x) {
                std::fill(pixels + x, pixels + left, 0u);
            }
            if (forceOpaque) {
                for (int i = std::max(left, x); i < right; ++i) {
                    pixels[i] |= 0xFF000000u;
                }
            }
            x = std::max(x, right);
        }
        std::fill(pixels + x, pixels + picture.width, 0u);
    }
}

void drawCursor(const PictureView& picture, int x, int y, std::span<const uint32_t> pixels, int width,
                int height) {
    if (pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return;
    }
    // ARGB words in host order are B G R A bytes on little-endian machines: the picture's layout.
    blendPixels(picture, x, y, reinterpret_cast<const uint8_t*>(pixels.data()), width * 4, width, height);
}

} // namespace zelvo::x11
