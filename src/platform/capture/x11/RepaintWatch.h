#pragma once

#include "platform/capture/x11/ExclusionPlan.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/XcbConnection.h"

#include <xcb/damage.h>

#include <chrono>
#include <vector>

namespace zelvo::x11 {

// When the top-level windows are redirected, the server fills each one's new pixmap, where other
// windows hid it, with what the screen showed there (excluded windows' pixels too) and asks its client
// to paint that part again. Until the client does, those pixels must not reach a picture. This follows,
// through one Damage object per window, the parts of kept windows that excluded windows hid, and says
// which are still unpainted. Lives on its owner's queue.
class RepaintWatch {
public:
    // Call before redirecting, so that the Damage objects see the client's repaint.
    void start(XcbConnection& connection, const std::vector<NativeWindow>& windows,
               const std::vector<bool>& excluded, const PixelRect& bounds);
    // Destroys the Damage objects still open.
    void stop(XcbConnection& connection);

    bool settled() const { return watched_.empty(); }
    // Takes one of its own Damage reports (false for any other); `painted` when a part got painted.
    bool take(XcbConnection& connection, const xcb_damage_notify_event_t& notify, bool& painted);
    // Waits, at most `limit`, until every part is painted; other events read meanwhile are dropped.
    void wait(XcbConnection& connection, std::chrono::milliseconds limit);
    // For each window, bottom to top, its parts not painted since the redirection, in root pixels.
    std::vector<std::vector<PixelRect>> unpainted(const std::vector<NativeWindow>& windows) const;

private:
    struct Watched {
        xcb_window_t frame = XCB_WINDOW_NONE;
        xcb_damage_damage_t damage = 0;
        PixelRect rect; // the window when watching began: the parts move with it
        std::vector<PixelRect> parts;
    };
    std::vector<Watched> watched_;
};

} // namespace zelvo::x11
