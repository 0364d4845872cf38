#pragma once

#include <string>

namespace zelvo {

// Global points with the origin at the bottom left of the primary screen, y up. Rectangles are
// read standardised: the accessors (minX … height) work on the standardised rectangle,
// so a negative width or height counts as positive.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    bool operator==(const Rect&) const = default;

    Rect standardized() const;
    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const;
    double midY() const;
    double width() const;
    double height() const;
    bool isEmpty() const; // zero width or height, or not a number
    bool isNull() const;  // the null rectangle: all zero
    // Points on the min edges are inside, points on the max edges outside.
    bool contains(Point p) const;
    // Rectangles that only touch along an edge or at a corner do not intersect.
    bool intersects(const Rect& other) const;
    Rect intersection(const Rect& other) const; // the null rectangle (all zero) when disjoint
    Rect united(const Rect& other) const;       // a null operand is left out
    Rect insetBy(double dx, double dy) const;   // the null rectangle when nothing is left
    Rect offsetBy(double dx, double dy) const;

    // "{{x, y}, {w, h}}", with the shortest digits that read back to the same doubles.
    std::string toString() const;
    // Reads the brace form (and any text with four numbers in it, taking the first four);
    // text that does not parse gives the zero rectangle.
    static Rect fromString(const std::string& text);
};

} // namespace zelvo
