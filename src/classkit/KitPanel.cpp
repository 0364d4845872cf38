#include "classkit/KitPanel.h"

namespace zelvo {

KitPanel& KitPanel::shared() {
    static auto* instance = new KitPanel();
    return *instance;
}

void KitPanel::show() {
    visible = true;
}

void KitPanel::hide() {
    visible = false;
}

void KitPanel::toggle() {
    if (visible) {
        hide();
    } else {
        show();
    }
}

} // namespace zelvo
