#include "platform/capture/x11/DesktopBackground.h"

#include <xcb/composite.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace zelvo::x11 {

DesktopBackground::DesktopBackground(XcbConnection& connection) : connection_(connection) {}

DesktopBackground::~DesktopBackground() {
    if (rootCopy_ != XCB_WINDOW_NONE && !connection_.hasError()) {
        xcb_free_pixmap(connection_.get(), rootCopyPixmap_);
        xcb_destroy_window(connection_.get(), rootCopy_);
        xcb_flush(connection_.get());
    }
}

void DesktopBackground::prepare(xcb_pixmap_t announced, const std::vector<NativeWindow>& windows,
                                const PixelRect& area, const std::optional<PictureView>& screen) {
    announced_ = announced;
    if (announced_ != XCB_PIXMAP_NONE) {
        return;
    }
    compositing_ = compositingManagerRuns(connection_);
    if (!compositing_) {
        makeRootCopy();
        return;
    }
    if (!screen) {
        if (!seenColour_) {
            makeRootCopy();
        }
        return; // the colour seen last still holds
    }
    if (const std::optional<uint32_t> seen = seeBareDesktop(windows, area, *screen)) {
        seenColour_ = seen;
    } else if (!seenColour_) {
        makeRootCopy();
    }
}

std::optional<uint32_t> DesktopBackground::seeBareDesktop(const std::vector<NativeWindow>& windows,
                                                          const PixelRect& area, const PictureView& screen) {
    // The bare desktop shows where no window's rectangle reaches, and through the transparent pixels of a
    // window with an alpha channel: our full-screen overlays stay mapped, empty, over the whole screen while
    // a recording runs. The middles of the largest pieces stay clear of what a compositing manager may draw
    // around windows.
    std::vector<PixelRect> bare{area};
    for (const NativeWindow& window : windows) {
        if (window.depth == 32) {
            continue;
        }
        std::vector<PixelRect> next;
        for (const PixelRect& piece : bare) {
            for (const PixelRect& rest : subtract(piece, window.rect)) {
                next.push_back(rest);
            }
        }
        bare = std::move(next);
    }
    std::ranges::sort(bare, std::greater{},
                      [](const PixelRect& r) { return static_cast<int64_t>(r.width) * r.height; });
    // A few places, so that a window painting at one (a stroke, the presenter's camera box) leaves the others.
    constexpr size_t candidates = 4;
    if (bare.size() > candidates) {
        bare.resize(candidates);
    }
    struct Look {
        int x = 0;
        int y = 0;
        uint32_t pixel = 0;
        std::vector<xcb_get_image_cookie_t> alphas; // of the windows with an alpha channel there
    };
    std::vector<Look> looks;
    for (const PixelRect& piece : bare) {
        Look look{piece.x + piece.width / 2, piece.y + piece.height / 2, 0, {}};
        std::memcpy(&look.pixel,
                    screen.data + static_cast<ptrdiff_t>(look.y - area.y) * screen.stride + (look.x - area.x) * 4, 4);
        look.pixel |= 0xFF000000u;
        looks.push_back(look);
    }
    // The colour most places show, the larger place's on a tie (the places come largest first): a compositing
    // manager that lags can still show, at one of them, a window that has gone.
    const auto mostShown = [](const std::vector<uint32_t>& shown) -> std::optional<uint32_t> {
        std::optional<uint32_t> best;
        ptrdiff_t bestCount = 0;
        for (const uint32_t pixel : shown) {
            const ptrdiff_t count = std::ranges::count(shown, pixel);
            if (count > bestCount) {
                best = pixel;
                bestCount = count;
            }
        }
        return best;
    };
    std::vector<uint32_t> shown;
    for (const Look& look : looks) {
        shown.push_back(look.pixel);
    }
    if (seenColour_ && mostShown(shown) == seenColour_) {
        return seenColour_; // unchanged, whatever lies over it
    }
    // Whether a window with an alpha channel paints there: one pixel of its pixmap each, asked for all at once.
    xcb_connection_t* c = connection_.get();
    std::vector<std::pair<xcb_window_t, xcb_pixmap_t>> named;
    for (Look& look : looks) {
        for (const NativeWindow& window : windows) {
            if (window.depth != 32 || !window.rect.contains({look.x, look.y, 1, 1})) {
                continue;
            }
            const auto known = std::ranges::find(named, window.frame, &std::pair<xcb_window_t, xcb_pixmap_t>::first);
            xcb_pixmap_t pixmap = known != named.end() ? known->second : xcb_pixmap_t{XCB_PIXMAP_NONE};
            if (pixmap == XCB_PIXMAP_NONE) {
                pixmap = xcb_generate_id(c);
                xcb_composite_name_window_pixmap(c, window.frame, pixmap);
                named.emplace_back(window.frame, pixmap);
            }
            look.alphas.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap,
                                                static_cast<int16_t>(look.x - window.rect.x),
                                                static_cast<int16_t>(look.y - window.rect.y), 1, 1, ~0u));
        }
    }
    std::vector<uint32_t> clear;
    for (const Look& look : looks) {
        bool painted = false;
        for (const xcb_get_image_cookie_t cookie : look.alphas) {
            Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(c, cookie, nullptr));
            uint32_t pixel = 0xFF000000u; // a window gone meanwhile is taken as painting there
            if (image && xcb_get_image_data_length(image.get()) >= 4) {
                std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
            }
            painted = painted || (pixel >> 24) != 0;
        }
        if (!painted) {
            clear.push_back(look.pixel);
        }
    }
    for (const auto& [window, pixmap] : named) {
        xcb_free_pixmap(c, pixmap);
    }
    return mostShown(clear);
}

void DesktopBackground::makeRootCopy() {
    if (rootCopy_ != XCB_WINDOW_NONE) {
        return;
    }
    // Left of the root, one root width away: nothing of it shows or takes the pointer, and a background
    // tile whose width divides the root's lines up with the root's own. The top-level redirection gives it
    // a pixmap of its whole size, off the display or not.
    xcb_connection_t* c = connection_.get();
    const xcb_screen_t& screen = connection_.screen();
    rootCopy_ = xcb_generate_id(c);
    const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, rootCopy_, screen.root,
                      static_cast<int16_t>(-screen.width_in_pixels), 0, screen.width_in_pixels,
                      screen.height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    // At the bottom, out of the way of anything that orders windows.
    const uint32_t below = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, rootCopy_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
    xcb_map_window(c, rootCopy_);
    rootCopyPixmap_ = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, rootCopy_, rootCopyPixmap_);
}

void DesktopBackground::paint(const PixelRect& part, const PictureView& picture, int x, int y,
                              ShmImage& scratch) {
    if (announced_ != XCB_PIXMAP_NONE && scratch.read(announced_, part)) {
        copyPixels(picture, x, y, scratch.data(), part.width * 4, part.width, part.height, true);
        return;
    }
    if (compositing_ && seenColour_) {
        fillPixels(picture, {x, y, part.width, part.height}, *seenColour_);
        return;
    }
    if (rootCopy_ != XCB_WINDOW_NONE) {
        // The root's background may have changed since: painted again before it is read.
        xcb_clear_area(connection_.get(), 0, rootCopy_, static_cast<int16_t>(part.x), static_cast<int16_t>(part.y),
                       static_cast<uint16_t>(part.width), static_cast<uint16_t>(part.height));
        if (scratch.read(rootCopyPixmap_, part)) {
            copyPixels(picture, x, y, scratch.data(), part.width * 4, part.width, part.height, true);
            return;
        }
    }
    fillPixels(picture, {x, y, part.width, part.height}, 0xFF000000u);
}

} // namespace zelvo::x11
