#include "platform/capture/x11/XcbConnection.h"

#include "platform/capture/CaptureError.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <vector>

namespace zelvo::x11 {

void blockBrokenPipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::unique_ptr<XcbConnection> XcbConnection::open() {
    blockBrokenPipeSignal();
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        throw CaptureError::noX11Display();
    }
    std::unique_ptr<XcbConnection> conn(new XcbConnection());
    int screenNumber = 0;
    conn->connection_ = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(conn->connection_) != 0) {
        throw CaptureError::noX11Display();
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn->connection_));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        throw CaptureError::noX11Display();
    }
    conn->screen_ = it.data;

    xcb_connection_t* c = conn->connection_;
    // Ask every extension at once, then collect the answers. Each request of an extension first needs the
    // extension's number, which the library would otherwise ask for one round trip at a time.
    for (xcb_extension_t* extension : {&xcb_shm_id, &xcb_composite_id, &xcb_damage_id, &xcb_xfixes_id, &xcb_randr_id}) {
        xcb_prefetch_extension_data(c, extension);
    }
    const auto shmCookie = xcb_shm_query_version(c);
    const auto compositeCookie = xcb_composite_query_version(c, 0, 4);
    const auto damageCookie = xcb_damage_query_version(c, 1, 1);
    const auto xfixesCookie = xcb_xfixes_query_version(c, 5, 0);
    const auto randrCookie = xcb_randr_query_version(c, 1, 5);

    Reply<xcb_shm_query_version_reply_t> shm(xcb_shm_query_version_reply(c, shmCookie, nullptr));
    Reply<xcb_composite_query_version_reply_t> composite(
        xcb_composite_query_version_reply(c, compositeCookie, nullptr));
    Reply<xcb_damage_query_version_reply_t> damage(xcb_damage_query_version_reply(c, damageCookie, nullptr));
    Reply<xcb_xfixes_query_version_reply_t> xfixes(xcb_xfixes_query_version_reply(c, xfixesCookie, nullptr));
    Reply<xcb_randr_query_version_reply_t> randr(xcb_randr_query_version_reply(c, randrCookie, nullptr));
    if (!shm) {
        throw CaptureError::missingExtension("MIT-SHM");
    }
    if (!composite || (composite->major_version == 0 && composite->minor_version < 2)) {
        throw CaptureError::missingExtension("Composite");
    }
    if (!damage) {
        throw CaptureError::missingExtension("DAMAGE");
    }
    if (!xfixes || xfixes->major_version < 2) {
        throw CaptureError::missingExtension("XFIXES");
    }
    conn->damageEventBase_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
    conn->xfixesEventBase_ = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    if (randr) {
        conn->randrEventBase_ = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
    }
    return conn;
}

XcbConnection::~XcbConnection() {
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

xcb_atom_t XcbConnection::atom(const std::string& name) {
    if (const auto found = atoms_.find(name); found != atoms_.end()) {
        return found->second;
    }
    const auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str());
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    atoms_.emplace(name, value);
    return value;
}

void XcbConnection::prefetchAtoms(std::initializer_list<std::string_view> names) {
    std::vector<std::pair<std::string, xcb_intern_atom_cookie_t>> pending;
    for (const std::string_view name : names) {
        if (!atoms_.contains(std::string(name))) {
            pending.emplace_back(name, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()));
        }
    }
    for (const auto& [name, cookie] : pending) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
        atoms_.emplace(name, reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
    }
}

std::optional<uint32_t> XcbConnection::cardinalProperty(xcb_window_t window, xcb_atom_t property) {
    const auto cookie = xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

} // namespace zelvo::x11
