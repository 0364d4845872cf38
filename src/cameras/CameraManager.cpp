#include "cameras/CameraManager.h"

namespace zelvo {

CameraManager& CameraManager::shared() {
    static auto* instance = new CameraManager();
    return *instance;
}

QCoro::Task<> CameraManager::configure(std::optional<CaptureDevice> camera, std::optional<CaptureDevice> mic) {
    camera_ = std::move(camera);
    mic_ = std::move(mic);
    co_return;
}

void CameraManager::stop() {
    camera_.reset();
    mic_.reset();
    frameHandler_ = nullptr;
    hasVideo = false;
    level = 0.0;
}

void CameraManager::startFrames(bool mirrored, std::function<void(PixelBufferRef)> handler) {
    mirrored_ = mirrored;
    frameHandler_ = std::move(handler);
}

void CameraManager::stopFrames() {
    frameHandler_ = nullptr;
}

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

} // namespace zelvo
