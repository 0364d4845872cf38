#include "cameras/BubbleController.h"

#include "cameras/CameraManager.h"

namespace zelvo {

BubbleController& BubbleController::shared() {
    static auto* instance = new BubbleController();
    return *instance;
}

void BubbleController::show() {
    userHidden = false;
    applyPrefs();
    wantsShown_ = true;
}

void BubbleController::hide() {
    wantsShown_ = false;
}

void BubbleController::applyPrefs() {}

void BubbleController::toggleUserVisibility() {
    if (wantsShown_) {
        userHidden = true;
        wantsShown_ = false;
    } else if (CameraManager::shared().hasVideo) {
        userHidden = false;
        applyPrefs();
        wantsShown_ = true;
    }
}

void BubbleController::setCoveredByPresenter(bool covered) {
    covered_ = covered;
}

uint32_t BubbleController::windowID() const {
    return 0;
}

void BubbleController::keep(const Screen& screen) {
    (void)screen;
}

void BubbleController::enterCameraOnly(const Screen& screen) {
    (void)screen;
    cameraOnly_ = true;
}

void BubbleController::exitCameraOnly() {
    cameraOnly_ = false;
}

void BubbleController::prepareControlsForCapture() {}

void BubbleController::parkControls() {}

void BubbleController::bringToFront() {}

std::optional<ZoomProcessor::BubbleInfo> BubbleController::captureInfo() const {
    return std::nullopt;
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
