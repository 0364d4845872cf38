#include "setup/BubbleRefresh.h"

#include "cameras/BubbleController.h"

#include <utility>

namespace zelvo {

namespace {

std::function<void()>& refresher() {
    static std::function<void()> installed;
    return installed;
}

} // namespace

void refreshBubble() {
    if (refresher()) {
        refresher()();
    } else {
        BubbleController::shared().applyPrefs();
    }
}

void setBubbleRefresher(std::function<void()> made) {
    refresher() = std::move(made);
}

} // namespace zelvo
