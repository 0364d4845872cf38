#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"

#include <cstdint>
#include <optional>

namespace zelvo {

// Drawing on the recorded screen. GUI thread.
//
// This form has no overlay window yet: it keeps only whether drawing is on.
class ScreenDrawing : public ObservableObject {
    Q_OBJECT
public:
    static ScreenDrawing& shared();

    Published<bool> drawing{false, this};
    Published<bool> hasStrokes{false, this};

    static void prepare(const Screen& screen);
    // The overlay's X11 window id; none while no overlay exists.
    static std::optional<uint32_t> overlayWindowID();
    static void parkPrepared();
    void toggle();
    static void teardown();

private:
    ScreenDrawing() = default;
};

} // namespace zelvo
