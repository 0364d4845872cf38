#include "presenter/SpotlightOverlay.h"

namespace zelvo {

SpotlightOverlay& SpotlightOverlay::shared() {
    static auto* instance = new SpotlightOverlay();
    return *instance;
}

void SpotlightOverlay::prepare(const Screen& screen) {
    (void)screen;
}

void SpotlightOverlay::park() {}

void SpotlightOverlay::start(const Screen& screen, bool bubbles) {
    (void)screen;
    shared().active_ = true;
    shared().bubbles_ = bubbles;
}

void SpotlightOverlay::setSpotlight(bool on) {
    spotlight_ = on;
}

void SpotlightOverlay::stop() {
    shared().active_ = false;
    shared().spotlight_ = false;
}

} // namespace zelvo
