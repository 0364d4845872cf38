#pragma once

#include "platform/capture/x11/PictureOps.h"
#include "platform/capture/x11/ShmImage.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/XcbConnection.h"

#include <optional>
#include <vector>

namespace zelvo::x11 {

// What the screen shows where no window covers the root, for painting it again under windows left out
// of a picture: the picture a desktop program announces (_XROOTPMAP_ID, which compositing managers draw
// too); else, without a compositing manager, the root's own background, read from a window of ours with
// the root's background (ParentRelative) kept off every display; else, under a compositing manager (which
// paints a bare root as it likes), the colour its screen showed last on the bare desktop. Lives on its
// owner's queue.
class DesktopBackground {
public:
    explicit DesktopBackground(XcbConnection& connection);
    ~DesktopBackground();
    DesktopBackground(const DesktopBackground&) = delete;
    DesktopBackground& operator=(const DesktopBackground&) = delete;

    // Once per grab that paints the bare desktop, before paint(): the announced picture (or none), the
    // windows bottom to top, and the grabbed picture of `area` when the display itself was read.
    void prepare(xcb_pixmap_t announced, const std::vector<NativeWindow>& windows, const PixelRect& area,
                 const std::optional<PictureView>& screen);
    // Paints the bare desktop's `part` (root pixels) at (x, y) of the picture, through `scratch`.
    void paint(const PixelRect& part, const PictureView& picture, int x, int y, ShmImage& scratch);

private:
    // The colour of the bare desktop in the grabbed picture of `area`: the one most of the places where it
    // can be seen show.
    std::optional<uint32_t> seeBareDesktop(const std::vector<NativeWindow>& windows, const PixelRect& area,
                                           const PictureView& screen);
    void makeRootCopy();

    XcbConnection& connection_;
    xcb_pixmap_t announced_ = XCB_PIXMAP_NONE;
    bool compositing_ = false;
    // The bare desktop's colour as last seen on a compositing manager's screen.
    std::optional<uint32_t> seenColour_;
    // The off-screen window with the root's background, and its pixmap.
    xcb_window_t rootCopy_ = XCB_WINDOW_NONE;
    xcb_pixmap_t rootCopyPixmap_ = XCB_PIXMAP_NONE;
};

} // namespace zelvo::x11
