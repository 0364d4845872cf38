#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace zelvo {

// A rational media time: value / timescale seconds, or invalid. Arithmetic with an invalid operand
// gives an invalid result; operands of different timescales are brought to the finer one.
class MediaTime {
public:
    constexpr MediaTime() = default;
    constexpr MediaTime(int64_t value, int32_t timescale) : value_(value), timescale_(timescale), valid_(timescale > 0) {}

    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    static MediaTime fromSeconds(double seconds, int32_t timescale = 1'000'000'000);

    constexpr bool isValid() const { return valid_; }
    constexpr int64_t value() const { return value_; }
    constexpr int32_t timescale() const { return timescale_; }
    double seconds() const;
    // The same instant in another timescale, rounded to the nearest tick.
    MediaTime convertScale(int32_t timescale) const;

    MediaTime operator+(const MediaTime& other) const;
    MediaTime operator-(const MediaTime& other) const;
    MediaTime& operator+=(const MediaTime& other) { return *this = *this + other; }
    MediaTime& operator-=(const MediaTime& other) { return *this = *this - other; }

    // Invalid times order before every valid time and equal each other.
    std::strong_ordering operator<=>(const MediaTime& other) const;
    bool operator==(const MediaTime& other) const { return (*this <=> other) == std::strong_ordering::equal; }

    std::string description() const;

private:
    int64_t value_ = 0;
    int32_t timescale_ = 0;
    bool valid_ = false;
};

} // namespace zelvo
