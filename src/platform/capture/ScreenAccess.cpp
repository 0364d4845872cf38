#include "platform/capture/ScreenAccess.h"

#include "platform/capture/x11/XcbConnection.h"

namespace zelvo::ScreenAccess {

MaybeError probe() {
    try {
        // Opening checks the display and every extension capture needs.
        x11::XcbConnection::open();
        return std::nullopt;
    } catch (const Error& error) {
        return error;
    }
}

} // namespace zelvo::ScreenAccess
