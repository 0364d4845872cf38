#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"

#include <optional>

namespace zelvo {

// The script scrolling beside the camera. GUI thread.
//
// This form has no script panel yet: it keeps its visible and playing flags only.
class Teleprompter : public ObservableObject {
    Q_OBJECT
public:
    static Teleprompter& shared();

    Published<bool> visible{false, this};
    Published<bool> playing{false, this};

    // The script holds more than white space and line breaks.
    bool hasScript() const;
    // Does nothing without a script.
    void show(std::optional<Screen> screen);
    void togglePlay();
    void hide();

private:
    Teleprompter() = default;
};

} // namespace zelvo
