#pragma once

#include <QString>

#include <functional>

namespace zelvo {

class FloatingPanel;
class SetupView;

// The "Nueva grabación" set-up panel: the floating window that holds SetupView. The coordinator shows
// it when the set-up opens and hides it when the set-up closes or a recording starts; closing the window
// asks the coordinator to leave the set-up. The window is made by the first show() and kept for the life
// of the program, so the content keeps its state between showings. Its height follows the content, up to
// the screen's visible height less 20 points, with the top edge kept in place. GUI thread.
class SetupPanel {
public:
    static constexpr double width = 390;
    static constexpr double initialHeight = 640;

    static SetupPanel& shared();

    // Makes the window on first use, places a hidden window at the top right of the main screen's
    // visible area, and brings it to the front with the keyboard focus.
    void show();
    // Orders the window out, keeping it and its content; nothing before the first show().
    void hide();
    bool isVisible() const;

    // Fits the window to the content height h (points), keeping its top edge and setting its width
    // back to 390. Ignored before the first show() and for h <= 0.
    void fit(double h);

    // The user closed the panel's window: hides it and asks the coordinator to leave the set-up,
    // through onClose when it is set, else through RecorderLink.
    void userClosed();
    static inline std::function<void()> onClose;

    // The window and its content; null before the first show().
    FloatingPanel* window() const { return panel_; }
    SetupView* view() const { return view_; }

private:
    SetupPanel() = default;
    void build();

    FloatingPanel* panel_ = nullptr;
    SetupView* view_ = nullptr;
};

} // namespace zelvo
