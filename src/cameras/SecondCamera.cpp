#include "cameras/SecondCamera.h"

namespace zelvo {

SecondCameraManager& SecondCameraManager::shared() {
    static auto* instance = new SecondCameraManager();
    return *instance;
}

QCoro::Task<> SecondCameraManager::configure(std::optional<CaptureDevice> camera) {
    camera_ = std::move(camera);
    co_return;
}

void SecondCameraManager::stop() {
    camera_.reset();
}

SecondBubbleController& SecondBubbleController::shared() {
    static auto* instance = new SecondBubbleController();
    return *instance;
}

void SecondBubbleController::show() {
    applyPrefs();
    wantsShown_ = true;
}

void SecondBubbleController::hide() {
    wantsShown_ = false;
    visible = false;
}

void SecondBubbleController::applyPrefs() {}

uint32_t SecondBubbleController::windowID() const {
    return 0;
}

void SecondBubbleController::keep(const Screen& screen) {
    (void)screen;
}

void SecondBubbleController::bringToFront() {}

std::optional<ZoomProcessor::BubbleInfo> SecondBubbleController::captureInfo() const {
    return std::nullopt;
}

} // namespace zelvo
