#include "platform/core/MediaTime.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

// 128-bit products keep host-clock nanoseconds times any timescale exact.
__extension__ using Wide = __int128;

MediaTime MediaTime::fromSeconds(double seconds, int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) {
        return invalid();
    }
    return MediaTime(static_cast<int64_t>(std::llround(seconds * timescale)), timescale);
}

double MediaTime::seconds() const {
    if (!valid_) {
        return std::nan("");
    }
    return static_cast<double>(value_) / static_cast<double>(timescale_);
}

MediaTime MediaTime::convertScale(int32_t timescale) const {
    if (!valid_ || timescale <= 0) {
        return invalid();
    }
    if (timescale == timescale_) {
        return *this;
    }
    const Wide scaled = static_cast<Wide>(value_) * timescale;
    const Wide half = timescale_ / 2;
    const Wide rounded = scaled >= 0 ? (scaled + half) / timescale_ : (scaled - half) / timescale_;
    return MediaTime(static_cast<int64_t>(rounded), timescale);
}

MediaTime MediaTime::operator+(const MediaTime& other) const {
    if (!valid_ || !other.valid_) {
        return invalid();
    }
    const int32_t scale = std::max(timescale_, other.timescale_);
    return MediaTime(convertScale(scale).value_ + other.convertScale(scale).value_, scale);
}

MediaTime MediaTime::operator-(const MediaTime& other) const {
    if (!valid_ || !other.valid_) {
        return invalid();
    }
    const int32_t scale = std::max(timescale_, other.timescale_);
    return MediaTime(convertScale(scale).value_ - other.convertScale(scale).value_, scale);
}

std::strong_ordering MediaTime::operator<=>(const MediaTime& other) const {
    if (!valid_ || !other.valid_) {
        return valid_ <=> other.valid_;
    }
    const Wide lhs = static_cast<Wide>(value_) * other.timescale_;
    const Wide rhs = static_cast<Wide>(other.value_) * timescale_;
    return lhs < rhs ? std::strong_ordering::less
                     : (lhs > rhs ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::string MediaTime::description() const {
    if (!valid_) {
        return "invalid";
    }
    return std::to_string(value_) + "/" + std::to_string(timescale_);
}

} // namespace zelvo
