#include "cameras/RingBand.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

// The share of a pixel that a stroke of half width `half` covers at `distance` from its middle line.
inline double coverage(double distance, double half, double scale) {
    return std::clamp((half - std::abs(distance)) * scale + 0.5, 0.0, 1.0);
}

inline QRgb blend(QRgb under, int r, int g, int b, int a) {
    const int keep = 255 - a;
    return qRgba(r + (qRed(under) * keep + 127) / 255, g + (qGreen(under) * keep + 127) / 255,
                 b + (qBlue(under) * keep + 127) / 255, a + (qAlpha(under) * keep + 127) / 255);
}

} // namespace

void RingBand::build(const Shape& shape) {
    shape_ = shape;
    const auto& [pixels, scale, video, corner, ellipse, reach, centre] = shape;
    pixels_.clear();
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
                pixels_.push_back({static_cast<uint32_t>(y * pixels.width() + x), static_cast<float>(d),
                                   static_cast<float>(turn)});
            }
        }
    }
    std::sort(pixels_.begin(), pixels_.end(),
              [](const Pixel& a, const Pixel& b) { return std::abs(a.distance) < std::abs(b.distance); });
}

std::span<const RingBand::Pixel> RingBand::near(double reach) const {
    // A pixel whose middle lies half a pixel beyond a stroke's edge is still partly covered.
    const auto limit = static_cast<float>(reach + 0.5 / shape_.scale);
    const auto end = std::partition_point(pixels_.begin(), pixels_.end(),
                                          [limit](const Pixel& p) { return std::abs(p.distance) <= limit; });
    return {pixels_.data(), static_cast<size_t>(end - pixels_.begin())};
}

void RingBand::stroke(QImage& image, const QColor& colour, std::span<const Stroke> strokes,
                      double from) const {
    if (image.size() != shape_.pixels || image.format() != QImage::Format_ARGB32_Premultiplied ||
        strokes.empty()) {
        return;
    }
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const double r = colour.redF();
    const double g = colour.greenF();
    const double b = colour.blueF();
    const double a = colour.alphaF();
    double widest = 0;
    for (const Stroke& s : strokes) {
        widest = std::max(widest, s.width);
    }
    const auto first = static_cast<float>(from);
    for (const Pixel& p : near(widest / 2)) {
        if (p.distance < first) {
            continue;
        }
        // Strokes of one colour laid one over the other leave that colour at 1 - Π(1 - opacity · coverage).
        double through = 1;
        for (const Stroke& s : strokes) {
            through *= 1 - s.opacity * a * coverage(p.distance, s.width / 2, shape_.scale);
        }
        const double alpha = 1 - through;
        if (alpha <= 0) {
            continue;
        }
        bits[p.offset] = blend(bits[p.offset], static_cast<int>(r * alpha * 255 + 0.5),
                               static_cast<int>(g * alpha * 255 + 0.5),
                               static_cast<int>(b * alpha * 255 + 0.5), static_cast<int>(alpha * 255 + 0.5));
    }
}

void RingBand::conic(QImage& image, const Gradient& gradient, double startDegrees, double width) const {
    if (image.size() != shape_.pixels || image.format() != QImage::Format_ARGB32_Premultiplied) {
        return;
    }
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const double start = startDegrees / 360;
    const auto steps = static_cast<double>(gradient.size());
    for (const Pixel& p : near(width / 2)) {
        const double cover = coverage(p.distance, width / 2, shape_.scale);
        if (cover <= 0) {
            continue;
        }
        double turn = p.turn - start;
        turn -= std::floor(turn);
        const QRgb c = gradient[std::min(static_cast<size_t>(turn * steps), gradient.size() - 1)];
        const auto a = static_cast<int>(qAlpha(c) * cover + 0.5);
        const auto scaled = [&](int channel) { return static_cast<int>(channel * cover + 0.5); };
        bits[p.offset] = blend(bits[p.offset], scaled(qRed(c)), scaled(qGreen(c)), scaled(qBlue(c)), a);
    }
}

} // namespace zelvo
