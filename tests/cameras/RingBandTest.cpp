#include "cameras/RingBand.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

using namespace zelvo;

namespace {

// A circle of radius 20 points centred at (30, 30) in an image of 60 × 60 points, the band reaching 8
// points to either side. On a circle the band's distance is exact: |p − centre| − radius.
RingBand circleBand(double scale) {
    RingBand band;
    const int pixels = static_cast<int>(60 * scale);
    band.build({.pixels = QSize(pixels, pixels),
                .scale = scale,
                .video = QRectF(10, 10, 40, 40),
                .ellipse = true,
                .reach = 8,
                .centre = QPointF(30, 30) * scale});
    return band;
}

QImage clearImage(double scale) {
    const int pixels = static_cast<int>(60 * scale);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

struct Point {
    double x, y;     // points
    double distance; // to the circle, negative inside
};

Point pointAt(int x, int y, double scale) {
    const double px = (x + 0.5) / scale;
    const double py = (y + 0.5) / scale;
    return {px, py, std::hypot(px - 30, py - 30) - 20};
}

} // namespace

// Every pixel of the band gets the share of it the strokes cover, laid one over the other, from `from`
// outwards; nothing beyond them is touched. Pixels just outside a stroke's edge, which belong to the
// band's outermost half-pixel shells, are partly covered.
TEST(RingBandTest, StrokesCoverThePixelsTheirWidthReaches) {
    struct Case {
        std::string name;
        double scale;
        std::vector<RingBand::Stroke> strokes;
        double from;
    };
    const std::vector<Case> cases = {
        {"one narrow stroke", 1, {{3.3, 1}}, -100},
        {"one stroke at twice the pixels", 2, {{5.55, 0.8}}, -100},
        {"a glow of strokes, outside only", 1, {{12.3, 0.1}, {9.3, 0.2}, {6.3, 0.3}, {3.3, 0.4}}, -1},
        {"a glow at twice the pixels, from the outline out", 2, {{9.1, 0.25}, {3.1, 0.5}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RingBand band = circleBand(c.scale);
        QImage image = clearImage(c.scale);
        band.stroke(image, Qt::white, c.strokes, c.from);
        int covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const Point p = pointAt(x, y, c.scale);
                double through = 1;
                for (const RingBand::Stroke& s : c.strokes) {
                    const double cover =
                        std::clamp((s.width / 2 - std::abs(p.distance)) * c.scale + 0.5, 0.0, 1.0);
                    through *= 1 - s.opacity * cover;
                }
                const int expected = p.distance < c.from ? 0 : static_cast<int>((1 - through) * 255 + 0.5);
                const int alpha = qAlpha(image.pixel(x, y));
                ASSERT_NEAR(alpha, expected, 1)
                    << "at " << x << ", " << y << ", " << p.distance << " points out";
                covered += alpha > 0 ? 1 : 0;
            }
        }
        EXPECT_GT(covered, 0);
    }
}

// The conic gradient's first entry sits at the start angle, counter-clockwise from the right on screen,
// and its entries follow the direction round the centre.
TEST(RingBandTest, ConicGradientTurnsFromItsStartAngle) {
    RingBand::Gradient gradient;
    for (size_t i = 0; i < gradient.size(); ++i) {
        gradient[i] = qRgba(static_cast<int>(i / 4), 0, 0, 255);
    }
    for (const double start : {0.0, 90.0, 247.5, -30.0}) {
        SCOPED_TRACE(start);
        const RingBand band = circleBand(1);
        QImage image = clearImage(1);
        band.conic(image, gradient, start, 4);
        int whole = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const Point p = pointAt(x, y, 1);
                if (std::abs(p.distance) > 1.4) {
                    continue; // not covered whole
                }
                double turn = std::atan2(30 - p.y, p.x - 30) / (2 * std::numbers::pi) - start / 360;
                turn -= std::floor(turn);
                const double red = std::floor(turn * 1024) / 4;
                const QRgb pixel = image.pixel(x, y);
                ASSERT_EQ(qAlpha(pixel), 255) << "at " << x << ", " << y;
                // Round the turn's end the first entry follows the last.
                const double apart = std::abs(qRed(pixel) - std::floor(red));
                ASSERT_TRUE(apart <= 1 || apart >= 254)
                    << "at " << x << ", " << y << ": " << qRed(pixel) << " for " << red;
                ++whole;
            }
        }
        EXPECT_GT(whole, 300);
    }
}
