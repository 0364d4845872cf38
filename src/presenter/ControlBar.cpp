#include "presenter/ControlBar.h"

namespace zelvo {

namespace {
bool shown = false;
}

void ControlBar::show(const Screen& screen) {
    (void)screen;
    shown = true;
}

void ControlBar::hide() {
    shown = false;
}

bool ControlBar::isShown() {
    return shown;
}

} // namespace zelvo
