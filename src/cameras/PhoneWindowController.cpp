#include "cameras/PhoneWindowController.h"

namespace zelvo {

PhoneWindowController& PhoneWindowController::shared() {
    static auto* instance = new PhoneWindowController();
    return *instance;
}

void PhoneWindowController::show() {
    wantsShown_ = true;
}

void PhoneWindowController::hide() {
    wantsShown_ = false;
    visible = false;
}

uint32_t PhoneWindowController::windowID() const {
    return 0;
}

void PhoneWindowController::keep(const Screen& screen) {
    (void)screen;
}

void PhoneWindowController::prepareForCapture() {}

void PhoneWindowController::park() {}

std::optional<ZoomProcessor::BubbleInfo> PhoneWindowController::captureInfo() const {
    return std::nullopt;
}

} // namespace zelvo
