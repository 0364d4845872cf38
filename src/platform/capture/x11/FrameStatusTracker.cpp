#include "platform/capture/x11/FrameStatusTracker.h"

namespace zelvo::x11 {

void FrameStatusTracker::setArea(const PixelRect& area) {
    if (area != area_) {
        area_ = area;
        changed_ = true;
    }
}

void FrameStatusTracker::setTracksCursor(bool tracks) {
    if (tracks != tracksCursor_) {
        tracksCursor_ = tracks;
        lastCursor_.reset();
        changed_ = true;
    }
}

void FrameStatusTracker::noteDamage(const PixelRect& damage) {
    if (!damage.intersected(area_).isEmpty()) {
        changed_ = true;
    }
}

void FrameStatusTracker::noteCursor(int x, int y, uint32_t serial) {
    if (!tracksCursor_) {
        return;
    }
    const Cursor now{x, y, serial};
    if (lastCursor_ && *lastCursor_ == now) {
        return;
    }
    // A pointer moving outside the area changes nothing, except when it leaves the area (its image
    // must disappear from the picture). Cursor images reach a little past the hot spot; 64 pixels
    // of margin cover the largest common themes.
    const PixelRect reach{area_.x - 64, area_.y - 64, area_.width + 128, area_.height + 128};
    const auto inside = [&](const Cursor& c) {
        return !PixelRect{c.x, c.y, 1, 1}.intersected(reach).isEmpty();
    };
    if (!lastCursor_ || inside(now) || inside(*lastCursor_)) {
        changed_ = true;
    }
    lastCursor_ = now;
}

bool FrameStatusTracker::takeChanged() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

} // namespace zelvo::x11
