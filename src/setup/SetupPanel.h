#pragma once

#include <QObject>

#include <functional>

namespace zelvo {

// The "Nueva grabación" set-up panel. GUI thread.
//
// This form has no panel window yet: it keeps whether the panel is shown. The recording coordinator
// registers what closing the panel does, since this module sits below it.
class SetupPanel {
public:
    static SetupPanel& shared();

    void show();
    void hide();
    bool isVisible() const { return visible_; }

    // The user closed the panel's window: hides it and calls onClose.
    void userClosed();
    static inline std::function<void()> onClose;

private:
    SetupPanel() = default;

    bool visible_ = false;
};

} // namespace zelvo
