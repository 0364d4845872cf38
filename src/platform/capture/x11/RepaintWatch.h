#pragma once

#include "platform/capture/x11/ExclusionPlan.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/XcbConnection.h"

#include <xcb/damage.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelvo::x11 {

// When the top-level windows are redirected, the server fills each one's new pixmap, where other
// windows hid it, with what the screen showed there (excluded windows' pixels too) and asks its client
// to paint that part again. Until the client does, those pixels must not reach a picture. This follows,
// through one Damage object per window, the parts of kept windows that excluded windows hid (or of the
// captured window, that other windows hid), and says which are still unpainted. Lives on its owner's
// queue.
class RepaintWatch {
public:
    // Call before redirecting, so that the Damage objects see the client's repaint. A display: the
    // windows bottom to top, excluded[i] for windows[i], the display's area.
    void start(XcbConnection& connection, const std::vector<NativeWindow>& windows,
               const std::vector<bool>& excluded, const PixelRect& bounds);
    // One window: its hidden parts in its own pixels.
    void startWindow(XcbConnection& connection, xcb_window_t window, std::vector<PixelRect> parts);
    // A window of a display mapped while the capture runs: its new pixmap holds, where excluded windows
    // lie over or under it, the screen as it was when it was mapped (those windows included) until its
    // client paints there. Its parts (root pixels) are followed until then, or until `limit` has passed,
    // as its client may have painted before this was called.
    void watchMapped(XcbConnection& connection, const NativeWindow& window, std::vector<PixelRect> parts,
                     std::chrono::milliseconds limit);
    // Destroys the Damage objects still open.
    void stop(XcbConnection& connection);

    bool settled() const { return watched_.empty(); }
    // Takes one of its own Damage reports (false for any other); `painted` when a part got painted.
    bool take(XcbConnection& connection, const xcb_damage_notify_event_t& notify, bool& painted);
    // Waits, at most `limit`, until every part is painted; every event read meanwhile goes to `handle`,
    // its own Damage reports included.
    void wait(XcbConnection& connection, std::chrono::milliseconds limit,
              const std::function<void(const xcb_generic_event_t&)>& handle);
    // For each window of a display, bottom to top, its parts not painted since the redirection, in
    // root pixels.
    std::vector<std::vector<PixelRect>> unpainted(const std::vector<NativeWindow>& windows) const;
    // The unpainted parts of the one window, in its own pixels.
    std::vector<PixelRect> unpaintedOf(xcb_window_t window) const;

private:
    struct Watched {
        xcb_window_t window = XCB_WINDOW_NONE;
        xcb_damage_damage_t damage = 0;
        PixelRect rect; // the window when watching began: parts in root pixels move with it
        bool rootPixels = true;
        std::vector<PixelRect> parts;
        // For a window mapped while the capture runs: when its parts are trusted anyway.
        std::optional<std::chrono::steady_clock::time_point> until;
        // Reports with an earlier sequence than this are the new Damage object's own.
        std::optional<uint16_t> after;
    };
    void add(XcbConnection& connection, Watched watched);

    std::vector<Watched> watched_;
};

} // namespace zelvo::x11
