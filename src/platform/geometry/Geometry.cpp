#include "platform/geometry/Geometry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace zelvo {

Rect Rect::standardized() const {
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return standardized().origin.x; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxX() const { return minX() + width(); }
double Rect::maxY() const { return minY() + height(); }
double Rect::midX() const { return minX() + width() / 2; }
double Rect::midY() const { return minY() + height() / 2; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

bool Rect::isEmpty() const {
    if (std::isnan(origin.x) || std::isnan(origin.y) || std::isnan(size.width) || std::isnan(size.height)) {
        return true;
    }
    return size.width == 0 || size.height == 0;
}

bool Rect::isNull() const { return *this == Rect(); }

bool Rect::contains(Point p) const {
    if (isEmpty()) {
        return false;
    }
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::intersects(const Rect& other) const { return !intersection(other).isNull(); }

Rect Rect::intersection(const Rect& other) const {
    const double x0 = std::max(minX(), other.minX());
    const double x1 = std::min(maxX(), other.maxX());
    const double y0 = std::max(minY(), other.minY());
    const double y1 = std::min(maxY(), other.maxY());
    // Written so that a NaN anywhere also gives the null rectangle.
    if (!(x1 > x0) || !(y1 > y0)) {
        return Rect();
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::united(const Rect& other) const {
    if (isNull()) {
        return other.standardized();
    }
    if (other.isNull()) {
        return standardized();
    }
    const double x0 = std::min(minX(), other.minX());
    const double x1 = std::max(maxX(), other.maxX());
    const double y0 = std::min(minY(), other.minY());
    const double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const {
    const Rect s = standardized();
    const Rect r(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
    if (!(r.size.width >= 0) || !(r.size.height >= 0)) {
        return Rect();
    }
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

namespace {

void appendShortest(std::string& out, double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Reads a number at text[i] when one starts there; on success moves i past it.
bool readNumber(const std::string& text, size_t& i, double& value) {
    const char c = text[i];
    const bool word = c == 'i' || c == 'I' || c == 'n' || c == 'N';
    if (word && i > 0 && isLetter(text[i - 1])) {
        return false;
    }
    if (!word && c != '+' && c != '-' && c != '.' && std::isdigit(static_cast<unsigned char>(c)) == 0) {
        return false;
    }
    // from_chars takes no leading plus sign.
    size_t start = i;
    if (c == '+') {
        ++start;
        if (start >= text.size() || text[start] == '-' || text[start] == '+') {
            return false;
        }
    }
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) {
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: read as the infinity or zero it rounds to.
        value = std::strtod(std::string(first, result.ptr).c_str(), nullptr);
    }
    i = static_cast<size_t>(result.ptr - text.data());
    return true;
}

} // namespace

std::string Rect::toString() const {
    std::string out = "{{";
    appendShortest(out, origin.x);
    out += ", ";
    appendShortest(out, origin.y);
    out += "}, {";
    appendShortest(out, size.width);
    out += ", ";
    appendShortest(out, size.height);
    out += "}}";
    return out;
}

Rect Rect::fromString(const std::string& text) {
    std::array<double, 4> numbers{};
    size_t found = 0;
    size_t i = 0;
    while (i < text.size() && found < numbers.size()) {
        double value = 0;
        if (readNumber(text, i, value)) {
            numbers[found++] = value;
        } else {
            ++i;
        }
    }
    if (found < numbers.size()) {
        return Rect();
    }
    return Rect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

} // namespace zelvo
