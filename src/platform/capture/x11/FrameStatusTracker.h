#pragma once

#include "platform/capture/x11/ExclusionPlan.h"

#include <cstdint>
#include <optional>

namespace zelvo::x11 {

// Decides whether the next frame is complete (something in the picture changed) or idle. Fed with the
// damage the X server reports and the pointer as read at each frame. Lives on its source's queue.
class FrameStatusTracker {
public:
    // The captured area in root pixels; damage and the pointer outside it do not count.
    explicit FrameStatusTracker(PixelRect area = {}) : area_(area) {}

    void setArea(const PixelRect& area);
    // Whether the pointer is part of the picture.
    void setTracksCursor(bool tracks);
    // Damaged root pixels.
    void noteDamage(const PixelRect& damage);
    // The pointer at (x, y) root pixels showing the cursor image with that serial.
    void noteCursor(int x, int y, uint32_t serial);
    // Something else changed the picture (a window excluded or let in, a new size).
    void noteChange() { changed_ = true; }

    // True when the frame about to be made is complete; resets for the next frame.
    bool takeChanged();

private:
    struct Cursor {
        int x;
        int y;
        uint32_t serial;
        bool operator==(const Cursor&) const = default;
    };

    PixelRect area_;
    bool tracksCursor_ = false;
    bool changed_ = true; // the first frame is always complete
    std::optional<Cursor> lastCursor_;
};

} // namespace zelvo::x11
