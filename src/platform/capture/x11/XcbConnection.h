#pragma once

#include "platform/core/MallocPtr.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::x11 {

// Every xcb reply and event is malloc'ed by xcb and owned by one of these.
template <class T> using Reply = MallocPtr<T>;

// Writing to the socket of an X server that died raises SIGPIPE, which would end the program; the
// threads that talk to X block it for themselves, so the write fails and the connection reports an error.
void blockBrokenPipeSignal();

// One connection to the X server, with the extensions screen capture needs checked and initialised.
// Used by one thread at a time: each capture source and each content query opens its own.
class XcbConnection {
public:
    // Throws zelvo::Error (userDeclined) when there is no X11 display or an extension is missing.
    static std::unique_ptr<XcbConnection> open();
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }
    xcb_window_t root() const { return screen_->root; }
    bool hasError() const { return xcb_connection_has_error(connection_) != 0; }

    xcb_atom_t atom(const std::string& name);
    // Interns those not known yet in one round trip.
    void prefetchAtoms(std::initializer_list<std::string_view> names);
    // The 32-bit CARDINAL value of a property, or none.
    std::optional<uint32_t> cardinalProperty(xcb_window_t window, xcb_atom_t property);

    uint8_t damageEventBase() const { return damageEventBase_; }
    uint8_t xfixesEventBase() const { return xfixesEventBase_; }
    uint8_t randrEventBase() const { return randrEventBase_; }

private:
    XcbConnection() = default;

    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    std::map<std::string, xcb_atom_t> atoms_;
    uint8_t damageEventBase_ = 0;
    uint8_t xfixesEventBase_ = 0;
    uint8_t randrEventBase_ = 0;
};

} // namespace zelvo::x11
