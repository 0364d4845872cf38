#pragma once

#include "platform/capture/x11/ExclusionPlan.h"

#include <cstdint>
#include <span>

namespace zelvo::x11 {

// Pixel loops on 32-bit BGRA pictures (B G R A bytes, premultiplied alpha). Pure; any thread.
struct PictureView {
    uint8_t* data;
    int stride; // bytes per row
    int width;
    int height;
};

// Copies a width × height source (rows of sourceStride bytes) to (x, y) of the destination; with
// forceOpaque the copied alpha is 255 (sources without an alpha channel leave it undefined).
void copyPixels(const PictureView& destination, int x, int y, const uint8_t* source, int sourceStride,
                int width, int height, bool forceOpaque);
// Source-over of a premultiplied source at (x, y).
void blendPixels(const PictureView& destination, int x, int y, const uint8_t* source, int sourceStride,
                 int width, int height);
void fillPixels(const PictureView& destination, const PixelRect& rect, uint32_t bgra);
// Cuts a picture to a shape (rectangles in its pixels, overlapping or not): pixels outside become fully
// transparent; with forceOpaque those inside get alpha 255 (a window without an alpha channel).
void cutToShape(const PictureView& picture, std::span<const PixelRect> shape, bool forceOpaque);

// A cursor image (premultiplied ARGB words, as XFixes gives them) drawn with its top-left corner at (x, y);
// parts outside the picture are clipped.
void drawCursor(const PictureView& picture, int x, int y, std::span<const uint32_t> pixels, int width,
                int height);

} // namespace zelvo::x11
