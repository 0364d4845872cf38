#include "classkit/Chapter.h"

#include "classkit/KitJson.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

double Chapter::clampedTime(double seconds) {
    if (std::isnan(seconds)) {
        return 0;
    }
    return std::clamp(seconds, 0.0, maxTime);
}

QByteArray Chapter::toJson() const {
    return KitJson::dump(KitJson::encode(*this));
}

std::optional<Chapter> Chapter::fromJson(const QByteArray& json) {
    const auto value = KitJson::parse(json);
    if (!value) {
        return std::nullopt;
    }
    return KitJson::decodeChapter(*value);
}

} // namespace zelvo
