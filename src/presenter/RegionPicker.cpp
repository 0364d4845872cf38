#include "presenter/RegionPicker.h"

#include "platform/core/MainQueue.h"

namespace zelvo {

RegionPicker& RegionPicker::shared() {
    static auto* instance = new RegionPicker();
    return *instance;
}

void RegionPicker::pick(const Screen& screen, std::optional<Rect> current, const QString& prompt,
                        std::function<void(std::optional<Rect>)> completion) {
    (void)screen;
    (void)current;
    (void)prompt;
    MainQueue::async([completion = std::move(completion)] { completion(std::nullopt); });
}

} // namespace zelvo
