#include "platform/capture/x11/RepaintWatch.h"

#include <poll.h>

#include <algorithm>

namespace zelvo::x11 {

void RepaintWatch::start(XcbConnection& connection, const std::vector<NativeWindow>& windows,
                         const std::vector<bool>& excluded, const PixelRect& bounds) {
    std::vector<StackedWindow> stack;
    stack.reserve(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        stack.push_back({windows[i].rect, i < excluded.size() && excluded[i], windows[i].depth != 32});
    }
    std::vector<std::vector<PixelRect>> hidden = hiddenByExcluded(stack, bounds);
    // What lies outside a window's shape is never painted nor shown (the grab follows shapes): a panel
    // shaped to nothing, like the drawing overlay before its first stroke, has nothing to wait for.
    std::vector<bool> wanted(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        wanted[i] = !hidden[i].empty();
    }
    const auto shapes = readShapesInRoot(connection, windows, wanted);
    for (size_t i = 0; i < windows.size(); ++i) {
        if (!shapes[i]) {
            continue;
        }
        std::vector<PixelRect> inside;
        for (const PixelRect& part : hidden[i]) {
            for (const PixelRect& piece : *shapes[i]) {
                const PixelRect both = part.intersected(piece);
                if (!both.isEmpty()) {
                    inside.push_back(both);
                }
            }
        }
        hidden[i] = std::move(inside);
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        if (hidden[i].empty()) {
            continue;
        }
        // Drawing into the client inside a frame is reported on the frame too.
        add(connection, {windows[i].frame, 0, windows[i].rect, true, std::move(hidden[i])});
    }
}

void RepaintWatch::startWindow(XcbConnection& connection, xcb_window_t window, std::vector<PixelRect> parts) {
    if (!parts.empty()) {
        add(connection, {window, 0, {}, false, std::move(parts)});
    }
}

void RepaintWatch::watchMapped(XcbConnection& connection, const NativeWindow& window, std::vector<PixelRect> parts,
                               std::chrono::milliseconds limit) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(watched_, [&](const Watched& watched) {
        const bool over = watched.window == window.frame || (watched.until && *watched.until <= now);
        if (over && !connection.hasError()) {
            xcb_damage_destroy(connection.get(), watched.damage);
        }
        return over;
    });
    if (!parts.empty()) {
        add(connection, {window.frame, 0, window.rect, true, std::move(parts), now + limit});
    }
}

void RepaintWatch::add(XcbConnection& connection, Watched watched) {
    watched.damage = xcb_generate_id(connection.get());
    xcb_damage_create(connection.get(), watched.damage, watched.window,
                      XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
    if (watched.until) {
        // A new Damage object reports what of its window shows, which for a redirected window is all of
        // it: those reports bear the sequence of a request made before this one, the client's painting
        // after it this one's or later.
        watched.after =
            static_cast<uint16_t>(xcb_damage_subtract(connection.get(), watched.damage, XCB_NONE, XCB_NONE).sequence);
    }
    watched_.push_back(std::move(watched));
}

void RepaintWatch::stop(XcbConnection& connection) {
    if (!connection.hasError()) {
        for (const Watched& watched : watched_) {
            xcb_damage_destroy(connection.get(), watched.damage);
        }
    }
    watched_.clear();
}

bool RepaintWatch::take(XcbConnection& connection, const xcb_damage_notify_event_t& notify, bool& painted) {
    const auto watched = std::ranges::find(watched_, notify.damage, &Watched::damage);
    if (watched == watched_.end()) {
        return false;
    }
    if (watched->after && static_cast<int16_t>(static_cast<uint16_t>(notify.sequence - *watched->after)) < 0) {
        return true;
    }
    PixelRect area{notify.area.x, notify.area.y, notify.area.width, notify.area.height};
    if (watched->rootPixels) {
        area = area.translated(notify.geometry.x, notify.geometry.y);
    }
    std::vector<PixelRect> left;
    for (const PixelRect& part : watched->parts) {
        const std::vector<PixelRect> rest = subtract(part, area);
        painted = painted || rest.size() != 1 || rest.front() != part;
        left.insert(left.end(), rest.begin(), rest.end());
    }
    watched->parts = std::move(left);
    if (watched->parts.empty()) {
        xcb_damage_destroy(connection.get(), watched->damage);
        watched_.erase(watched);
    }
    return true;
}

void RepaintWatch::wait(XcbConnection& connection, std::chrono::milliseconds limit,
                        const std::function<void(const xcb_generic_event_t&)>& handle) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    xcb_connection_t* c = connection.get();
    xcb_flush(c);
    while (!settled() && !connection.hasError()) {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            handle(*event);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (settled() || left.count() <= 0) {
            break;
        }
        xcb_flush(c);
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&readable, 1, static_cast<int>(left.count()));
    }
}

std::vector<std::vector<PixelRect>> RepaintWatch::unpainted(const std::vector<NativeWindow>& windows) const {
    std::vector<std::vector<PixelRect>> parts(watched_.empty() ? 0 : windows.size());
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto watched = std::ranges::find(watched_, windows[i].frame, &Watched::window);
        if (watched == watched_.end() || (watched->until && *watched->until <= now)) {
            continue;
        }
        const int dx = windows[i].rect.x - watched->rect.x;
        const int dy = windows[i].rect.y - watched->rect.y;
        for (const PixelRect& part : watched->parts) {
            parts[i].push_back(part.translated(dx, dy));
        }
    }
    return parts;
}

std::vector<PixelRect> RepaintWatch::unpaintedOf(xcb_window_t window) const {
    const auto watched = std::ranges::find(watched_, window, &Watched::window);
    return watched == watched_.end() ? std::vector<PixelRect>{} : watched->parts;
}

} // namespace zelvo::x11
