#include "cameras/BubblePresenterCamera.h"

#include "cameras/BubbleController.h"

namespace zelvo {

namespace {

std::optional<PresenterCamera::Bubble> bubbleOf(const std::optional<ZoomProcessor::BubbleInfo>& info) {
    if (!info) {
        return std::nullopt;
    }
    return PresenterCamera::Bubble{info->rect, info->circle, info->corner};
}

} // namespace

BubblePresenterCamera& BubblePresenterCamera::shared() {
    static auto* instance = new BubblePresenterCamera();
    return *instance;
}

std::optional<PresenterCamera::Bubble> BubblePresenterCamera::captureInfo() const {
    return bubbleOf(BubbleController::shared().captureInfo());
}

std::optional<PresenterCamera::Bubble> BubblePresenterCamera::captureInfoIgnoringCover() const {
    return bubbleOf(BubbleController::shared().captureInfoIgnoringCover());
}

PresenterCamera::Picture BubblePresenterCamera::lendPreview() {
    std::shared_ptr<PreviewSurface> surface = BubbleController::shared().lendPreview();
    return [surface] { return surface->picture(); };
}

void BubblePresenterCamera::takeBackPreview() {
    BubbleController::shared().takeBackPreview();
}

void BubblePresenterCamera::setCoveredByPresenter(bool covered) {
    BubbleController::shared().setCoveredByPresenter(covered);
}

} // namespace zelvo
