#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"
#include "recording/ZoomProcessor.h"

#include <cstdint>
#include <optional>

namespace zelvo {

// The phone mirror window. Lives on the GUI thread. This form has no window and mirrors nothing.
class PhoneWindowController : public ObservableObject {
    Q_OBJECT
public:
    static PhoneWindowController& shared();

    Published<bool> visible{false, this};

    void show();
    void hide();
    uint32_t windowID() const;
    void keep(const Screen& screen);
    void prepareForCapture();
    void park();
    std::optional<ZoomProcessor::BubbleInfo> captureInfo() const;

    bool wantsShown() const { return wantsShown_; }

private:
    PhoneWindowController() = default;

    bool wantsShown_ = false;
};

} // namespace zelvo
