#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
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

    // The strokes (at most eight) in `colour` as the painter would draw them one over the other, widest
    // first, on the pixels at least `from` points from the outline (negative inside).
    void stroke(QImage& image, const QColor& colour, std::span<const Stroke> strokes,
                double from = -std::numeric_limits<double>::infinity()) const;
    // One stroke of `width` points coloured by a conic gradient round the centre whose first colour sits
    // at `startDegrees` (counter-clockwise from the right, as QConicalGradient).
    void conic(QImage& image, const Gradient& gradient, double startDegrees, double width) const;

private:
    // The pixels whose distance lies between `from` and `to` points, and a few just beyond: a range of
    // the lists below.
    std::pair<size_t, size_t> within(double from, double to) const;

    // Per pixel, in shells of half a pixel from the inside outwards, and within a shell in the image's
    // order, so that a stroke touches only its own shells and walks the image forwards.
    std::vector<uint32_t> offsets_; // in pixels from the image's first
    std::vector<float> distances_;  // points, negative inside
    std::vector<uint32_t>
        turns_; // direction from the centre in 2^-32 turns, counter-clockwise from the right
    std::vector<size_t> shellStarts_; // where each shell starts in the lists, and their end last
    int firstShell_ = 0;
    Shape shape_{.scale = 0};
};

} // namespace zelvo
