#include "presenter/ScreenDrawing.h"

namespace zelvo {

ScreenDrawing& ScreenDrawing::shared() {
    static auto* instance = new ScreenDrawing();
    return *instance;
}

void ScreenDrawing::prepare(const Screen& screen) {
    (void)screen;
}

std::optional<uint32_t> ScreenDrawing::overlayWindowID() {
    return std::nullopt;
}

void ScreenDrawing::parkPrepared() {}

void ScreenDrawing::toggle() {
    drawing = !drawing.get();
}

void ScreenDrawing::teardown() {
    shared().drawing = false;
    shared().hasStrokes = false;
}

} // namespace zelvo
