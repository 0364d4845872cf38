#include "cameras/RingBand.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zelvo {

namespace {

// Signed distance in points from p to the rounded rectangle centred at the origin with half sizes
// (hx, hy) and corner radius r.
double roundedRectDistance(double px, double py, double hx, double hy, double r) {
    const double qx = std::abs(px) - (hx - r);
    const double qy = std::abs(py) - (hy - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

// Close to the signed distance from p to the ellipse centred at the origin with half axes (a, b).
double ellipseDistance(double px, double py, double a, double b) {
    const double k0 = std::hypot(px / a, py / b);
    const double k1 = std::hypot(px / (a * a), py / (b * b));
    return k1 > 0 ? k0 * (k0 - 1) / k1 : -std::min(a, b);
}

inline QRgb blend(QRgb under, int r, int g, int b, int a) {
    const int keep = 255 - a;
    return qRgba(r + (qRed(under) * keep + 127) / 255, g + (qGreen(under) * keep + 127) / 255,
                 b + (qBlue(under) * keep + 127) / 255, a + (qAlpha(under) * keep + 127) / 255);
}

// The half-pixel shell a distance in points lies in, at `scale` pixels per point.
int shellOf(double distance, double scale) {
    return static_cast<int>(std::floor(distance * scale * 2));
}

} // namespace

void RingBand::build(const Shape& shape) {
    shape_ = shape;
    const auto& [pixels, scale, video, corner, ellipse, reach, centre] = shape;
    struct Pixel {
        int shell;
        uint32_t offset;
        float distance;
        uint32_t turn;
    };
    std::vector<Pixel> found;
    const QPointF middle = video.center();
    const double hx = video.width() / 2;
    const double hy = video.height() / 2;
    for (int y = 0; y < pixels.height(); ++y) {
        const double py = (y + 0.5) / scale;
        for (int x = 0; x < pixels.width(); ++x) {
            const double px = (x + 0.5) / scale;
            const double d = ellipse ? ellipseDistance(px - middle.x(), py - middle.y(), hx, hy)
                                     : roundedRectDistance(px - middle.x(), py - middle.y(), hx, hy, corner);
            if (std::abs(d) <= reach) {
                // Counter-clockwise on screen, where y grows downwards.
                double turn =
                    std::atan2(centre.y() - (y + 0.5), x + 0.5 - centre.x()) / (2 * std::numbers::pi);
                turn -= std::floor(turn);
                const auto distance = static_cast<float>(d);
                found.push_back({shellOf(distance, scale), static_cast<uint32_t>(y * pixels.width() + x),
                                 distance,
                                 static_cast<uint32_t>(std::min(std::ldexp(turn, 32), 4294967295.0))});
            }
        }
    }
    // Rows are found in order: a stable sort by shell keeps each shell in the image's order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Pixel& a, const Pixel& b) { return a.shell < b.shell; });
    offsets_.clear();
    distances_.clear();
    turns_.clear();
    shellStarts_.clear();
    firstShell_ = found.empty() ? 0 : found.front().shell;
    for (size_t i = 0; i < found.size(); ++i) {
        while (firstShell_ + static_cast<int>(shellStarts_.size()) <= found[i].shell) {
            shellStarts_.push_back(i);
        }
        offsets_.push_back(found[i].offset);
        distances_.push_back(found[i].distance);
        turns_.push_back(found[i].turn);
    }
    shellStarts_.push_back(found.size());
}

std::pair<size_t, size_t> RingBand::within(double from, double to) const {
    const auto at = [&](int shell) {
        const auto index = std::clamp(shell - firstShell_, 0, static_cast<int>(shellStarts_.size()) - 1);
        return shellStarts_[static_cast<size_t>(index)];
    };
    if (shellStarts_.empty() || from > to) {
        return {0, 0};
    }
    return {at(shellOf(from, shape_.scale)), at(shellOf(to, shape_.scale) + 1)};
}

void RingBand::stroke(QImage& image, const QColor& colour, std::span<const Stroke> strokes,
                      double from) const {
    if (image.size() != shape_.pixels || image.format() != QImage::Format_ARGB32_Premultiplied ||
        strokes.empty() || strokes.size() > 8) {
        return;
    }
    // Per stroke, the coverage at |distance| d is clamped edge - d · scale, times its opacity.
    float edges[8];
    float weights[8];
    double widest = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        edges[i] = static_cast<float>(strokes[i].width / 2 * shape_.scale + 0.5);
        weights[i] = static_cast<float>(strokes[i].opacity * colour.alphaF());
        widest = std::max(widest, strokes[i].width);
    }
    // A pixel whose middle lies half a pixel beyond a stroke's edge is still partly covered.
    const double limit = widest / 2 + 0.5 / shape_.scale;
    const auto [begin, end] = within(std::max(from, -limit), limit);
    const auto first = static_cast<float>(from);
    const auto scale = static_cast<float>(shape_.scale);
    // Strokes of one colour laid one over the other leave that colour at 1 - Π(1 - opacity · coverage):
    // worked out for every pixel first, four at a time where the processor allows, without a branch.
    std::vector<float> alphas(end - begin);
    size_t i = begin;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1);
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFF'FFFF));
    for (; i + 4 <= end; i += 4) {
        const __m128 distance = _mm_loadu_ps(distances_.data() + i);
        const __m128 across = _mm_mul_ps(_mm_and_ps(distance, magnitude), _mm_set1_ps(scale));
        __m128 through = one;
        for (size_t k = 0; k < strokes.size(); ++k) {
            const __m128 cover = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(edges[k]), across), zero), one);
            through = _mm_mul_ps(through, _mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(weights[k]), cover)));
        }
        const __m128 counted = _mm_cmpge_ps(distance, _mm_set1_ps(first));
        _mm_storeu_ps(alphas.data() + (i - begin), _mm_and_ps(counted, _mm_sub_ps(one, through)));
    }
#endif
    for (; i < end; ++i) {
        const float across = std::abs(distances_[i]) * scale;
        float through = 1;
        for (size_t k = 0; k < strokes.size(); ++k) {
            through *= 1 - weights[k] * std::min(std::max(edges[k] - across, 0.0f), 1.0f);
        }
        alphas[i - begin] = distances_[i] >= first ? 1 - through : 0;
    }

    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const float r = static_cast<float>(colour.redF()) * 255;
    const float g = static_cast<float>(colour.greenF()) * 255;
    const float b = static_cast<float>(colour.blueF()) * 255;
    const uint32_t* offsets = offsets_.data();
    for (size_t k = begin; k < end; ++k) {
        const float alpha = alphas[k - begin];
        if (alpha <= 0) {
            continue;
        }
        QRgb& pixel = bits[offsets[k]];
        pixel = blend(pixel, static_cast<int>(r * alpha + 0.5f), static_cast<int>(g * alpha + 0.5f),
                      static_cast<int>(b * alpha + 0.5f), static_cast<int>(alpha * 255 + 0.5f));
    }
}

void RingBand::conic(QImage& image, const Gradient& gradient, double startDegrees, double width) const {
    if (image.size() != shape_.pixels || image.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    double start = startDegrees / 360;
    start -= std::floor(start);
    // Turns count modulo one in 32 bits; the gradient's entry is the top bits of the turn past its start.
    const auto startTurn = static_cast<uint32_t>(std::min(std::ldexp(start, 32), 4294967295.0));
    static_assert(std::has_single_bit(std::tuple_size_v<Gradient>));
    constexpr int entryShift = 32 - std::countr_zero(std::tuple_size_v<Gradient>);
    const auto scale = static_cast<float>(shape_.scale);
    const auto edge = static_cast<float>(width / 2 * shape_.scale + 0.5);
    const double limit = width / 2 + 0.5 / shape_.scale;
    const auto [begin, end] = within(-limit, limit);
    const uint32_t* offsets = offsets_.data();
    for (size_t i = begin; i < end; ++i) {
        const float cover = std::min(std::max(edge - std::abs(distances_[i]) * scale, 0.0f), 1.0f);
        if (cover <= 0) {
            continue;
        }
        const QRgb c = gradient[(turns_[i] - startTurn) >> entryShift];
        const auto scaled = [cover](int channel) {
            return static_cast<int>(static_cast<float>(channel) * cover + 0.5f);
        };
        QRgb& pixel = bits[offsets[i]];
        pixel = blend(pixel, scaled(qRed(c)), scaled(qGreen(c)), scaled(qBlue(c)), scaled(qAlpha(c)));
    }
}

} // namespace zelvo
