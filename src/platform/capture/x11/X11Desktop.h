#pragma once

#include "platform/capture/x11/ExclusionPlan.h"
#include "platform/capture/x11/XcbConnection.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo::x11 {

// A display as RandR describes it: the output id (first output of a monitor) and its place on the
// root window in pixels.
struct NativeDisplay {
    uint32_t id = 0;
    PixelRect rect;
    bool primary = false;
};

// A mapped top-level window. `frame` is the child of the root (a window manager's frame, or the
// application's window itself without one); `client` the application's window inside it.
struct NativeWindow {
    xcb_window_t frame = XCB_WINDOW_NONE;
    xcb_window_t client = XCB_WINDOW_NONE;
    PixelRect rect;       // the frame with its border, root pixels
    PixelRect clientRect; // the client with its border, root pixels
    uint8_t depth = 24;
    int border = 0; // the frame's border width
    std::optional<uint32_t> pid;
    xcb_window_t below = XCB_WINDOW_NONE; // the sibling just under `frame`, mapped or not
};

// Reads of the X server's current state; blocking round trips on the caller's connection.
std::vector<NativeDisplay> readDisplays(XcbConnection& connection);
// The viewable top-level windows, bottom to top.
std::vector<NativeWindow> readWindows(XcbConnection& connection);
// Each window's bounding shape in the coordinates of its own origin (inside its border), asked for all
// before any answer is read; none for a window that has no shape of its own or is gone. An empty list
// is a window shaped to nothing.
std::vector<std::optional<std::vector<PixelRect>>> readShapes(XcbConnection& connection,
                                                              const std::vector<xcb_window_t>& windows);
// The shapes of the windows marked wanted, in root pixels and clipped to each window, asked for at once;
// none for a window not wanted or not shaped.
std::vector<std::optional<std::vector<PixelRect>>> readShapesInRoot(XcbConnection& connection,
                                                                    const std::vector<NativeWindow>& windows,
                                                                    const std::vector<bool>& wanted);
// The display with that id, or none.
std::optional<NativeDisplay> findDisplay(XcbConnection& connection, uint32_t id);
// Whether a compositing manager runs on the first screen (it owns _NET_WM_CM_S0).
bool compositingManagerRuns(XcbConnection& connection);

} // namespace zelvo::x11
