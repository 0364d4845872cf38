#pragma once

#include "platform/capture/x11/DesktopBackground.h"
#include "platform/capture/x11/ExclusionPlan.h"
#include "platform/capture/x11/PictureOps.h"
#include "platform/capture/x11/ShmImage.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/XcbConnection.h"

#include <optional>
#include <vector>

namespace zelvo::x11 {

// Asks the server to keep every top-level window in its own off-screen pixmap (automatic Composite
// redirection), so that what lies under a window can be read back. Lasts as long as the connection.
void redirectTopLevels(XcbConnection& connection);

// The root pixmap a desktop background program announces (_XROOTPMAP_ID), or none.
xcb_pixmap_t backgroundPixmap(XcbConnection& connection);

// Grabs one area of the root window through SHM and takes excluded windows out of it by painting
// again what lies under them from the Composite pixmaps of the other windows, each within its X shape,
// over the bare desktop (DesktopBackground).
// The picture's alpha is undefined (the root has none); whoever copies it out makes it opaque. Lives on
// its owner's queue.
class DisplayGrabber {
public:
    // Throws zelvo::Error when the SHM segments cannot be made.
    DisplayGrabber(XcbConnection& connection, const PixelRect& area);

    const PixelRect& area() const { return area_; }
    // windows bottom to top, excluded[i] for windows[i]; unpainted[i] (root pixels, may be empty for
    // all) the parts of windows[i]'s pixmap not to be trusted, where what lies under it shows; background the
    // picture a desktop program announces, or none; vacated the places excluded windows left that the
    // screen may still show them in, painted again like excluded windows. None when the server refuses
    // the read.
    std::optional<PictureView> grab(const std::vector<NativeWindow>& windows,
                                    const std::vector<bool>& excluded,
                                    const std::vector<std::vector<PixelRect>>& unpainted,
                                    xcb_pixmap_t background, const std::vector<PixelRect>& vacated = {});

private:
    // Gives the kept windows that excluded windows overlap their X shape, when they have one.
    void readShapesUnderExcluded(const std::vector<NativeWindow>& windows, std::vector<StackedWindow>& stack);
    void paintStep(const RepaintStep& step, const std::vector<NativeWindow>& windows,
                   const std::vector<StackedWindow>& stack,
                   const std::vector<std::vector<PixelRect>>& unpainted,
                   std::vector<std::pair<xcb_window_t, xcb_pixmap_t>>& named);

    XcbConnection& connection_;
    PixelRect area_;
    ShmImage frame_;
    ShmImage scratch_;
    PictureView view_;
    DesktopBackground desktop_;
};

} // namespace zelvo::x11
