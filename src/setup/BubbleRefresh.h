#pragma once

#include <functional>

namespace zelvo {

// Has the camera bubble re-read its look (ring, shape, size, name tag …) from the settings:
// BubbleController::shared().applyPrefs(). GUI thread.
void refreshBubble();

// Tests: what refreshBubble() calls instead; an empty function restores the bubble controller.
void setBubbleRefresher(std::function<void()> refresher);

} // namespace zelvo
