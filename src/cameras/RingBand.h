#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace zelvo {

// The pixels of a bubble around its outline, each with its signed distance to the outline and its
// direction from the centre, found once per layout. The glow and the rings are then blended straight
// into a premultiplied picture, pixel by pixel, without stroking a path for every frame. GUI thread.
class RingBand {
public:
    // A stroke along the outline: its width in points and its opacity.
    struct Stroke {
        double width = 0;
        double opacity = 0;
    };
    // Colours round a conic gradient, from its start angle counter-clockwise.
    using Gradient = std::array<QRgb, 1024>;

    // The outline is the rounded rectangle `video` with corners of `corner` points, or the ellipse in it;
    // the band reaches `reach` points to either side. `scale` is pixels per point of an image of `pixels`;
    // directions are taken round `centre` (in pixels).
    struct Shape {
        QSize pixels;
        double scale = 1;
        QRectF video;
        double corner = 0;
        bool ellipse = false;
        double reach = 0;
        QPointF centre;
        bool operator==(const Shape&) const = default;
    };
    void build(const Shape& shape);
    const Shape& shape() const { return shape_; }

    // The strokes in `colour` as the painter would draw them one over the other, widest first, on the
    // pixels at least `from` points from the outline (negative inside).
    void stroke(QImage& image, const QColor& colour, std::span<const Stroke> strokes,
                double from = -std::numeric_limits<double>::infinity()) const;
    // One stroke of `width` points coloured by a conic gradient round the centre whose first colour sits
    // at `startDegrees` (counter-clockwise from the right, as QConicalGradient).
    void conic(QImage& image, const Gradient& gradient, double startDegrees, double width) const;

private:
    struct Pixel {
        uint32_t offset; // in pixels from the image's first
        float distance;  // points, negative inside
        float turn;      // direction from the centre in turns, counter-clockwise from the right
    };
    // The pixels within `reach` of the outline.
    std::span<const Pixel> near(double reach) const;

    // Nearest to the outline first, so that a narrow stroke stops early.
    std::vector<Pixel> pixels_;
    Shape shape_{.scale = 0};
};

} // namespace zelvo
