#pragma once

#include "platform/geometry/Screens.h"

namespace zelvo {

// The floating bar of a running recording. GUI thread.
//
// This form has no bar window yet: it keeps whether the bar is shown and on which screen.
class ControlBar {
public:
    ControlBar() = delete;

    static void show(const Screen& screen);
    static void hide();

    static bool isShown();
};

} // namespace zelvo
