#pragma once

#include <cstdint>

namespace zelvo {

// Pictures are addressed the way the compositor thinks of them: pixels, origin at the bottom left,
// y up. Memory rows run top to bottom; rowOf() and rowCoordinate() are the only conversions.

// A BGRA picture with premultiplied alpha (QImage's ARGB32_Premultiplied on little-endian).
struct ImageView {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes from one memory row to the next
    // The memory row that data holds: a band of a taller picture keeps the picture's rows and
    // coordinates, and only the rows from firstRow on, as many as the band has, may be touched.
    int firstRow = 0;

    uint8_t* row(int memoryRow) const { return data + static_cast<std::ptrdiff_t>(memoryRow - firstRow) * stride; }
};

struct ConstImageView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int firstRow = 0; // as in ImageView

    ConstImageView() = default;
    ConstImageView(const uint8_t* d, int w, int h, int s, int first = 0)
        : data(d), width(w), height(h), stride(s), firstRow(first) {}
    ConstImageView(const ImageView& v)
        : data(v.data), width(v.width), height(v.height), stride(v.stride), firstRow(v.firstRow) {}

    const uint8_t* row(int memoryRow) const {
        return data + static_cast<std::ptrdiff_t>(memoryRow - firstRow) * stride;
    }
};

// One byte per pixel: 0 transparent … 255 opaque.
struct MaskView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    const uint8_t* row(int memoryRow) const { return data + static_cast<std::ptrdiff_t>(memoryRow) * stride; }
};

// Whole pixels, y up.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int maxX() const { return x + width; }
    int maxY() const { return y + height; }
    PixelRect intersected(const PixelRect& o) const;
    bool operator==(const PixelRect&) const = default;
};

// Fractional pixels, y up.
struct PixelRectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // The smallest whole-pixel rectangle that holds this one.
    PixelRect integral() const;
    // The pixels whose centres lie inside.
    PixelRect centres() const;
    bool operator==(const PixelRectF&) const = default;
};

// The pixels (along one axis) whose centres lie in [from, to): first … end − 1.
void centresWithin(double from, double to, int& first, int& end);

// The memory row that holds the pixel row y (counted from the bottom) of a picture `height` high.
inline int rowOf(int y, int height) { return height - 1 - y; }
// A y-up coordinate as a coordinate along memory rows (both measured on pixel edges).
inline double rowCoordinate(double y, int height) { return height - y; }

} // namespace zelvo
