#include "setup/SetupPanel.h"

namespace zelvo {

SetupPanel& SetupPanel::shared() {
    static auto* instance = new SetupPanel();
    return *instance;
}

void SetupPanel::show() {
    visible_ = true;
}

void SetupPanel::hide() {
    visible_ = false;
}

void SetupPanel::userClosed() {
    visible_ = false;
    if (onClose) {
        onClose();
    }
}

} // namespace zelvo
