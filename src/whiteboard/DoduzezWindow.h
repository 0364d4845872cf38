#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"

#include <cstdint>
#include <optional>

namespace zelvo {

// The whiteboard shown over the recorded screen. GUI thread.
//
// This form has no whiteboard windows yet: it keeps whether the board is shown.
class DoduzezWindow : public ObservableObject {
    Q_OBJECT
public:
    static DoduzezWindow& shared();

    Published<bool> shown{false, this};

    void prepare(const Screen& screen);
    // The mirror window's X11 id; none before it exists.
    std::optional<uint32_t> windowID() const;
    void park();
    void show();
    void toggle();
    void endRecording();

private:
    DoduzezWindow() = default;
};

} // namespace zelvo
