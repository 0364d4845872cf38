#pragma once

#include "platform/image/ImageContext.h"
#include "platform/image/ImageView.h"

#include <array>
#include <cstdint>

namespace zelvo {

// The compositing kernels. They run on the caller's thread, touch nothing but their arguments,
// never read or write outside the pictures they are given, and take rectangles in y-up pixels.

// An opaque sRGB colour, components 0…1.
struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Replaces the pixels of `area` (clipped to the picture) with an opaque colour.
void fill(ImageView dst, PixelRect area, Rgb color);

enum class Compose {
    copy,       // replace; where the mapping falls outside the source, opaque black
    sourceOver, // premultiplied source over the destination; nothing outside the source
    mask,       // source blended over the destination by a mask covering the source rectangle
};

// Bilinear crop and scale: the rectangle `from` of `src` is mapped onto the rectangle `to` of `dst`.
// Only destination pixels whose centre lies in `to` and inside `clip` are written. Samples near the
// source's edges repeat the edge pixel; samples beyond them are treated as said in Compose.
// With Compose::mask, `mask` spans `from` (its size may differ; it is sampled at the nearest pixel).
// Rows filtered from a source are kept in `ctx` for the next call on the same source, so a picture
// can be drawn in strips, top to bottom (memory order, as the rows are written); see
// ImageContext::forgetRows().
void drawScaled(ImageContext& ctx, ConstImageView src, PixelRectF from, ImageView dst, PixelRectF to, PixelRect clip,
                Compose compose, const MaskView* mask = nullptr);

// One plane of a planar picture: 1 (luma) or 2 (interleaved chroma) bytes per sample.
struct PlaneView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int channels = 1;
};
struct PlaneTarget {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int channels = 1;
};

// drawScaled for one plane, copy only: the whole of `to` (clipped to the plane) is written, with
// `outside` (per channel) where the mapping falls beyond the source. Coordinates in plane samples.
void drawScaledPlane(ImageContext& ctx, PlaneView src, PixelRectF from, PlaneTarget dst, PixelRectF to,
                     std::array<uint8_t, 2> outside);

// Draws `src` (premultiplied) over the pixels of `dst` inside `clip`, with its bottom-left corner at (x, y).
void sourceOver(ImageView dst, ConstImageView src, int x, int y, PixelRect clip);

// A radial gradient used as a mask: 1 within `inner` of the centre, 0 beyond `outer`, falling
// linearly with the distance in between.
struct RadialGradient {
    double centerX = 0;
    double centerY = 0;
    double inner = 0;
    double outer = 0;
};

// How colours are mixed and scaled.
enum class Light {
    linear, // decoded from sRGB, scaled and mixed, encoded again
    encoded // directly on the sRGB values
};

// Blends `area` with a copy of itself whose colours are scaled by `factor` (alpha unchanged),
// using the gradient as the mask: untouched inside, scaled beyond, a soft edge between.
void blendWithScaled(ImageContext& ctx, ImageView dst, PixelRect area, const RadialGradient& gradient, double factor,
                     Light light = Light::linear);

} // namespace zelvo
