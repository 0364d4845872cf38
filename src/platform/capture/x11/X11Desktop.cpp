#include "platform/capture/x11/X11Desktop.h"

#include <xcb/randr.h>
#include <xcb/shape.h>

#include <algorithm>

namespace zelvo::x11 {

namespace {

std::vector<NativeDisplay> displaysFromMonitors(XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    std::vector<NativeDisplay> displays;
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
    if (!monitors) {
        return displays;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        if (xcb_randr_monitor_info_outputs_length(m) == 0 || m->width == 0 || m->height == 0) {
            continue;
        }
        displays.push_back(
            {xcb_randr_monitor_info_outputs(m)[0], {m->x, m->y, m->width, m->height}, m->primary != 0});
    }
    return displays;
}

std::vector<NativeDisplay> displaysFromOutputs(XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    std::vector<NativeDisplay> displays;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, connection.root()), nullptr));
    if (!resources) {
        return displays;
    }
    Reply<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, connection.root()), nullptr));
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
        if (!info || info->crtc == XCB_NONE) {
            continue;
        }
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, info->crtc, resources->config_timestamp), nullptr));
        if (!crtc || crtc->width == 0 || crtc->height == 0) {
            continue;
        }
        displays.push_back({outputs[i],
                            {crtc->x, crtc->y, crtc->width, crtc->height},
                            primary && primary->output == outputs[i]});
    }
    return displays;
}

} // namespace

std::vector<NativeDisplay> readDisplays(XcbConnection& connection) {
    std::vector<NativeDisplay> displays =
        connection.randrEventBase() != 0 ? displaysFromMonitors(connection) : std::vector<NativeDisplay>{};
    if (displays.empty() && connection.randrEventBase() != 0) {
        displays = displaysFromOutputs(connection);
    }
    if (displays.empty()) {
        // Without RandR the root window is the one display; its id stands in for an output id.
        const xcb_screen_t& screen = connection.screen();
        displays.push_back(
            {connection.root(), {0, 0, screen.width_in_pixels, screen.height_in_pixels}, true});
    }
    if (std::none_of(displays.begin(), displays.end(), [](const NativeDisplay& d) { return d.primary; })) {
        displays.front().primary = true;
    }
    return displays;
}

std::optional<NativeDisplay> findDisplay(XcbConnection& connection, uint32_t id) {
    for (const NativeDisplay& display : readDisplays(connection)) {
        if (display.id == id) {
            return display;
        }
    }
    return std::nullopt;
}

std::vector<NativeWindow> readWindows(XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    connection.prefetchAtoms({"WM_STATE", "_NET_WM_PID"});
    const xcb_atom_t wmState = connection.atom("WM_STATE");
    const xcb_atom_t wmPid = connection.atom("_NET_WM_PID");

    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, connection.root()), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Every step asks about all the windows at once and then reads the answers: one round trip per step
    // rather than per window, which a busy X server answers slowly.
    struct Pending {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t pid;
    };
    std::vector<Pending> pending;
    pending.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        pending.push_back({xcb_get_window_attributes(c, children[i]), xcb_get_geometry(c, children[i]),
                           xcb_get_property(c, 0, children[i], wmState, XCB_ATOM_ANY, 0, 0),
                           xcb_get_property(c, 0, children[i], wmPid, XCB_ATOM_CARDINAL, 0, 1)});
    }

    std::vector<NativeWindow> windows;
    std::vector<size_t> framed; // windows that are a window manager's frame
    for (int i = 0; i < count; ++i) {
        const Pending& p = pending[static_cast<size_t>(i)];
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, p.geometry, nullptr));
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, p.state, nullptr));
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, p.pid, nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        NativeWindow window;
        window.frame = children[i];
        window.client = children[i];
        window.below = i > 0 ? children[i - 1] : xcb_window_t{XCB_WINDOW_NONE};
        window.depth = geometry->depth;
        const int border = geometry->border_width;
        window.border = border;
        window.rect = {geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border};
        window.clientRect = window.rect;
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
            window.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
        }
        const bool isClient = (state && state->type != XCB_ATOM_NONE) || window.pid;
        if (!isClient) {
            framed.push_back(windows.size());
        }
        windows.push_back(window);
    }
    if (framed.empty()) {
        return windows;
    }

    // A window manager's frame: the application's window is the first child that carries WM_STATE.
    std::vector<xcb_query_tree_cookie_t> innerTrees;
    innerTrees.reserve(framed.size());
    for (const size_t index : framed) {
        innerTrees.push_back(xcb_query_tree(c, windows[index].frame));
    }
    std::vector<std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>>> innerStates(framed.size());
    for (size_t k = 0; k < framed.size(); ++k) {
        Reply<xcb_query_tree_reply_t> inner(xcb_query_tree_reply(c, innerTrees[k], nullptr));
        if (!inner) {
            continue;
        }
        const xcb_window_t* grandchildren = xcb_query_tree_children(inner.get());
        const int innerCount = xcb_query_tree_children_length(inner.get());
        for (int j = 0; j < innerCount; ++j) {
            innerStates[k].emplace_back(grandchildren[j],
                                        xcb_get_property(c, 0, grandchildren[j], wmState, XCB_ATOM_ANY, 0, 0));
        }
    }
    struct Client {
        size_t index;
        xcb_get_property_cookie_t pid;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Client> clients;
    for (size_t k = 0; k < framed.size(); ++k) {
        std::optional<xcb_window_t> found;
        for (const auto& [child, cookie] : innerStates[k]) {
            Reply<xcb_get_property_reply_t> innerState(xcb_get_property_reply(c, cookie, nullptr));
            if (!found && innerState && innerState->type != XCB_ATOM_NONE) {
                found = child;
            }
        }
        if (!found) {
            continue;
        }
        windows[framed[k]].client = *found;
        clients.push_back({framed[k], xcb_get_property(c, 0, *found, wmPid, XCB_ATOM_CARDINAL, 0, 1),
                           xcb_get_geometry(c, *found),
                           xcb_translate_coordinates(c, *found, connection.root(), 0, 0)});
    }
    for (const Client& client : clients) {
        NativeWindow& window = windows[client.index];
        Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, client.pid, nullptr));
        Reply<xcb_get_geometry_reply_t> clientGeometry(xcb_get_geometry_reply(c, client.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, client.origin, nullptr));
        window.pid = pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4
                         ? std::optional<uint32_t>(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())))
                         : std::nullopt;
        if (clientGeometry && origin) {
            const int b = clientGeometry->border_width;
            window.clientRect = {origin->dst_x - b, origin->dst_y - b, clientGeometry->width + 2 * b,
                                 clientGeometry->height + 2 * b};
        }
    }
    return windows;
}

std::vector<std::optional<std::vector<PixelRect>>> readShapes(XcbConnection& connection,
                                                              const std::vector<xcb_window_t>& windows) {
    xcb_connection_t* c = connection.get();
    std::vector<std::pair<xcb_shape_query_extents_cookie_t, xcb_shape_get_rectangles_cookie_t>> pending;
    pending.reserve(windows.size());
    for (const xcb_window_t window : windows) {
        pending.emplace_back(xcb_shape_query_extents(c, window),
                             xcb_shape_get_rectangles(c, window, XCB_SHAPE_SK_BOUNDING));
    }
    std::vector<std::optional<std::vector<PixelRect>>> shapes;
    shapes.reserve(windows.size());
    for (const auto& [extentsCookie, rectanglesCookie] : pending) {
        Reply<xcb_shape_query_extents_reply_t> extents(xcb_shape_query_extents_reply(c, extentsCookie, nullptr));
        Reply<xcb_shape_get_rectangles_reply_t> rectangles(
            xcb_shape_get_rectangles_reply(c, rectanglesCookie, nullptr));
        if (!extents || !rectangles || !extents->bounding_shaped) {
            shapes.emplace_back();
            continue;
        }
        const xcb_rectangle_t* parts = xcb_shape_get_rectangles_rectangles(rectangles.get());
        const int count = xcb_shape_get_rectangles_rectangles_length(rectangles.get());
        std::vector<PixelRect> shape;
        shape.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            shape.push_back({parts[i].x, parts[i].y, parts[i].width, parts[i].height});
        }
        shapes.emplace_back(std::move(shape));
    }
    return shapes;
}

std::vector<std::optional<std::vector<PixelRect>>> readShapesInRoot(XcbConnection& connection,
                                                                    const std::vector<NativeWindow>& windows,
                                                                    const std::vector<bool>& wanted) {
    std::vector<size_t> asked;
    std::vector<xcb_window_t> ids;
    for (size_t i = 0; i < windows.size() && i < wanted.size(); ++i) {
        if (wanted[i]) {
            asked.push_back(i);
            ids.push_back(windows[i].frame);
        }
    }
    const auto shapes = readShapes(connection, ids);
    std::vector<std::optional<std::vector<PixelRect>>> inRoot(windows.size());
    for (size_t k = 0; k < asked.size(); ++k) {
        if (!shapes[k]) {
            continue;
        }
        const NativeWindow& window = windows[asked[k]];
        std::vector<PixelRect>& parts = inRoot[asked[k]].emplace();
        parts.reserve(shapes[k]->size());
        for (const PixelRect& part : *shapes[k]) {
            const PixelRect inside = part.translated(window.rect.x + window.border, window.rect.y + window.border)
                                         .intersected(window.rect);
            if (!inside.isEmpty()) {
                parts.push_back(inside);
            }
        }
    }
    return inRoot;
}

bool compositingManagerRuns(XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, connection.atom("_NET_WM_CM_S0")), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace zelvo::x11
