#pragma once

#include "platform/geometry/Screens.h"
#include "settings/SettingEnums.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zelvo {

// The presenter layouts ("Solo yo", "Yo al lado de mis diapositivas"). GUI thread.
//
// This form has no presenter panel yet: entering and leaving a layout only switch isFull, and nothing
// animates, so exit runs its callback at once.
class PresenterWindow {
public:
    static PresenterWindow& shared();

    static void prepare(const Screen& screen);
    // The panel's X11 window id; none before the panel exists.
    static std::optional<uint32_t> windowID();
    static void park();

    bool isFull() const { return full_; }
    void enter(std::optional<Screen> screen, std::optional<PresenterStyle> style);
    void exit(std::function<void()> then);
    static void reset();

    std::optional<PresenterStyle> style() const { return style_; }

private:
    PresenterWindow() = default;

    bool full_ = false;
    std::optional<PresenterStyle> style_;
};

} // namespace zelvo
