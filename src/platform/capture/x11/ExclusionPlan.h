#pragma once

#include <optional>
#include <vector>

namespace zelvo::x11 {

// A rectangle of whole pixels, x right and y down.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    PixelRect intersected(const PixelRect& other) const;
    bool contains(const PixelRect& other) const;
    PixelRect translated(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    bool operator==(const PixelRect&) const = default;
};

// The parts of a that b does not cover, as up to four disjoint rectangles.
std::vector<PixelRect> subtract(const PixelRect& a, const PixelRect& b);

// A top-level window in stacking order, in the picture's pixel coordinates.
struct StackedWindow {
    PixelRect rect;
    bool excluded = false;
    bool opaque = true; // no alpha channel: it hides everything below it
    // The window's X shape (bounding region) in the picture's coordinates when it has one: only those
    // pixels of the window show, the rest of its rectangle shows what lies below.
    std::optional<std::vector<PixelRect>> shape;

    // Whether any pixel of the window shows inside the area.
    bool showsIn(const PixelRect& area) const;
    // Whether the window shows in every pixel of the area.
    bool covers(const PixelRect& area) const;
};

// One area to paint again: the background when `background` holds, then the given windows (indices
// into the stack) bottom to top, each clipped to the area.
struct RepaintStep {
    PixelRect area;
    bool background = false;
    std::vector<int> windows;
    bool operator==(const RepaintStep&) const = default;
};

// How to take the excluded windows out of a picture of `bounds`: every pixel under an excluded window
// is painted again from the kept windows below and above it, so kept windows on top stay. The areas
// are disjoint; painting starts from the topmost opaque kept window that covers the whole area (a shaped
// window covers it only when one of its shape's rectangles does).
// Pure; any thread.
std::vector<RepaintStep> planRepaint(const std::vector<StackedWindow>& stack, const PixelRect& bounds);

// For each window of the stack, the parts within bounds that excluded windows above it hide, in the
// picture's coordinates (none for excluded windows). Pure; any thread.
std::vector<std::vector<PixelRect>> hiddenByExcluded(const std::vector<StackedWindow>& stack,
                                                     const PixelRect& bounds);

} // namespace zelvo::x11
