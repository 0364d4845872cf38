#include "whiteboard/DoduzezWindow.h"

namespace zelvo {

DoduzezWindow& DoduzezWindow::shared() {
    static auto* instance = new DoduzezWindow();
    return *instance;
}

void DoduzezWindow::prepare(const Screen& screen) {
    (void)screen;
}

std::optional<uint32_t> DoduzezWindow::windowID() const {
    return std::nullopt;
}

void DoduzezWindow::park() {}

void DoduzezWindow::show() {
    shown = true;
}

void DoduzezWindow::toggle() {
    if (shown) {
        shown = false;
    } else {
        show();
    }
}

void DoduzezWindow::endRecording() {
    shown = false;
}

} // namespace zelvo
