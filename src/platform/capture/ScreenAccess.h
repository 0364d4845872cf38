#pragma once

#include "platform/core/Error.h"

namespace zelvo {

// Whether this session lets the program capture the screen. Linux keeps no per-program permission for it:
// capture works when there is an X11 display with the SHM, Composite, Damage and XFixes extensions. A
// Wayland session without X11 fails the check with a message that says so. Any thread.
namespace ScreenAccess {

// Blocking (a connection and one round trip to the X server): call it off the GUI thread. None when
// capture can work, else the error that says why (CaptureError::userDeclined).
MaybeError probe();

} // namespace ScreenAccess

} // namespace zelvo
