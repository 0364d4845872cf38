#include "platform/capture/x11/DisplayGrabber.h"

#include <xcb/composite.h>

#include <algorithm>

namespace zelvo::x11 {

void redirectTopLevels(XcbConnection& connection) {
    xcb_composite_redirect_subwindows(connection.get(), connection.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(connection.get());
}

xcb_pixmap_t backgroundPixmap(XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    const xcb_atom_t atom = connection.atom("_XROOTPMAP_ID");
    if (atom == XCB_ATOM_NONE) {
        return XCB_PIXMAP_NONE;
    }
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection.root(), atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return XCB_PIXMAP_NONE;
    }
    return *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
}

namespace {
size_t bytesFor(const PixelRect& area) {
    return static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 4;
}
} // namespace

DisplayGrabber::DisplayGrabber(XcbConnection& connection, const PixelRect& area)
    : connection_(connection), area_(area), frame_(connection, bytesFor(area)),
      scratch_(connection, bytesFor(area)), view_{frame_.data(), area.width * 4, area.width, area.height},
      desktop_(connection) {}

std::optional<PictureView> DisplayGrabber::grab(const std::vector<NativeWindow>& windows,
                                                const std::vector<bool>& excluded,
                                                const std::vector<std::vector<PixelRect>>& unpainted,
                                                xcb_pixmap_t background,
                                                const std::vector<PixelRect>& vacated) {
    std::vector<StackedWindow> stack;
    stack.reserve(windows.size());
    bool anyExcluded = false;
    for (size_t i = 0; i < windows.size(); ++i) {
        const bool out = i < excluded.size() && excluded[i];
        anyExcluded = anyExcluded || out;
        // A window with parts not to be trusted shows what lies under it there, so it covers nothing.
        const bool trusted = i >= unpainted.size() || unpainted[i].empty();
        stack.push_back({windows[i].rect, out, windows[i].depth != 32 && trusted, std::nullopt});
    }
    // Above every window: whatever lies there now is painted again, from the bottom.
    for (const PixelRect& place : vacated) {
        stack.push_back({place, true, true, std::nullopt});
        anyExcluded = true;
    }
    if (anyExcluded) {
        readShapesUnderExcluded(windows, stack);
    }
    const std::vector<RepaintStep> steps = anyExcluded ? planRepaint(stack, area_) : std::vector<RepaintStep>{};
    // The steps' areas are disjoint: when they add up to the whole area (an excluded window over all
    // of it, like a full-screen overlay), every pixel is painted again and the display itself need
    // not be read.
    int64_t repainted = 0;
    for (const RepaintStep& step : steps) {
        repainted += static_cast<int64_t>(step.area.width) * step.area.height;
    }
    // A vacated place is read anyway: the bare desktop's colour may be looked for on the screen.
    const bool read = repainted < static_cast<int64_t>(area_.width) * area_.height || !vacated.empty();
    if (read && !frame_.read(connection_.root(), area_)) {
        return std::nullopt;
    }
    if (!anyExcluded) {
        return view_;
    }
    if (std::ranges::any_of(steps, &RepaintStep::background)) {
        // The screen may still show our windows in the vacated places: the bare desktop is not looked for
        // there, unless a place is the whole screen, which leaves nowhere else.
        std::vector<NativeWindow> occupied;
        for (const PixelRect& place : vacated) {
            if (!place.contains(area_)) {
                if (occupied.empty()) {
                    occupied = windows;
                }
                occupied.push_back({.rect = place, .clientRect = place});
            }
        }
        desktop_.prepare(background, occupied.empty() ? windows : occupied, area_,
                         read ? std::optional(view_) : std::nullopt);
    }
    std::vector<std::pair<xcb_window_t, xcb_pixmap_t>> named;
    for (const RepaintStep& step : steps) {
        paintStep(step, windows, stack, unpainted, named);
    }
    for (const auto& [window, pixmap] : named) {
        xcb_free_pixmap(connection_.get(), pixmap);
    }
    return view_;
}

void DisplayGrabber::readShapesUnderExcluded(const std::vector<NativeWindow>& windows,
                                             std::vector<StackedWindow>& stack) {
    // Read at every grab: a window shaped to what it paints (strokes drawn over the screen) changes its
    // shape as often as its picture, and a window's pixels outside its shape are whatever the server
    // left in its pixmap (for a window without a background, the screen when it was mapped).
    std::vector<PixelRect> hidden;
    for (const StackedWindow& window : stack) {
        if (window.excluded) {
            hidden.push_back(window.rect.intersected(area_));
        }
    }
    std::vector<bool> wanted(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        wanted[i] = !stack[i].excluded && std::ranges::any_of(hidden, [&](const PixelRect& area) {
            return !stack[i].rect.intersected(area).isEmpty();
        });
    }
    auto shapes = readShapesInRoot(connection_, windows, wanted);
    for (size_t i = 0; i < windows.size(); ++i) {
        if (shapes[i]) {
            stack[i].shape = std::move(*shapes[i]);
        }
    }
}

void DisplayGrabber::paintStep(const RepaintStep& step, const std::vector<NativeWindow>& windows,
                               const std::vector<StackedWindow>& stack,
                               const std::vector<std::vector<PixelRect>>& unpainted,
                               std::vector<std::pair<xcb_window_t, xcb_pixmap_t>>& named) {
    const int ox = step.area.x - area_.x;
    const int oy = step.area.y - area_.y;
    if (step.background) {
        desktop_.paint(step.area, view_, ox, oy, scratch_);
    }
    for (const int index : step.windows) {
        const NativeWindow& window = windows[static_cast<size_t>(index)];
        const PixelRect piece = step.area.intersected(window.rect);
        if (piece.isEmpty()) {
            continue;
        }
        xcb_pixmap_t pixmap = XCB_PIXMAP_NONE;
        for (const auto& [w, p] : named) {
            if (w == window.frame) {
                pixmap = p;
            }
        }
        if (pixmap == XCB_PIXMAP_NONE) {
            pixmap = xcb_generate_id(connection_.get());
            xcb_composite_name_window_pixmap(connection_.get(), window.frame, pixmap);
            named.emplace_back(window.frame, pixmap);
        }
        // A window unmapped since the list was read has no pixmap: its piece keeps what is there, and the
        // source, hearing of the unmap, grabs again.
        if (!scratch_.read(pixmap, piece.translated(-window.rect.x, -window.rect.y))) {
            continue;
        }
        // Only the pixels inside the window's shape show; the piece was read whole, in one request.
        const std::optional<std::vector<PixelRect>>& shape = stack[static_cast<size_t>(index)].shape;
        const std::vector<PixelRect> parts = shape ? *shape : std::vector<PixelRect>{piece};
        const int stride = piece.width * 4;
        std::vector<PixelRect> trusted;
        for (const PixelRect& shown : parts) {
            std::vector<PixelRect> pieces{shown.intersected(piece)};
            if (static_cast<size_t>(index) < unpainted.size()) {
                for (const PixelRect& stale : unpainted[static_cast<size_t>(index)]) {
                    std::vector<PixelRect> rest;
                    for (const PixelRect& p : pieces) {
                        for (const PixelRect& r : subtract(p, stale)) {
                            rest.push_back(r);
                        }
                    }
                    pieces = std::move(rest);
                }
            }
            trusted.insert(trusted.end(), pieces.begin(), pieces.end());
        }
        for (const PixelRect& part : trusted) {
            if (part.isEmpty()) {
                continue;
            }
            const uint8_t* from = scratch_.data() + static_cast<ptrdiff_t>(part.y - piece.y) * stride +
                                  static_cast<ptrdiff_t>(part.x - piece.x) * 4;
            const int px = part.x - area_.x;
            const int py = part.y - area_.y;
            if (window.depth == 32) {
                blendPixels(view_, px, py, from, stride, part.width, part.height);
            } else {
                copyPixels(view_, px, py, from, stride, part.width, part.height, true);
            }
        }
    }
}

} // namespace zelvo::x11
