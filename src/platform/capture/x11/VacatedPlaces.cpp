#include "platform/capture/x11/VacatedPlaces.h"

#include <algorithm>

namespace zelvo::x11 {

void VacatedPlaces::left(const PixelRect& before, const PixelRect& after, const PixelRect& bounds,
                         Clock::time_point now) {
    for (const PixelRect& part : subtract(before.intersected(bounds), after)) {
        if (!part.isEmpty()) {
            places_.push_back({part, now, std::nullopt});
        }
    }
    if (places_.size() <= most) {
        return;
    }
    // A window dragged about leaves a trail: one rectangle around it, vacated since the latest change.
    Place around = places_.front();
    for (const Place& place : places_) {
        const int x = std::min(around.rect.x, place.rect.x);
        const int y = std::min(around.rect.y, place.rect.y);
        around.rect = {x, y, std::max(around.rect.right(), place.rect.right()) - x,
                       std::max(around.rect.bottom(), place.rect.bottom()) - y};
    }
    around.since = now;
    around.paintedAt.reset();
    places_ = {around};
}

void VacatedPlaces::painted(Clock::time_point now) {
    for (Place& place : places_) {
        if (!place.paintedAt && now - place.since >= quietAfterChange) {
            place.paintedAt = now;
        }
    }
}

std::vector<PixelRect> VacatedPlaces::places(Clock::time_point now) {
    std::erase_if(places_, [&](const Place& place) { return place.paintedAt && now - *place.paintedAt >= settleTime; });
    std::vector<PixelRect> rects;
    rects.reserve(places_.size());
    for (const Place& place : places_) {
        rects.push_back(place.rect);
    }
    return rects;
}

} // namespace zelvo::x11
