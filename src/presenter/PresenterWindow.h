#pragma once

#include "platform/geometry/Screens.h"
#include "presenter/PresenterCamera.h"
#include "presenter/PresenterCanvas.h"
#include "settings/SettingEnums.h"

#include <QCoroTask>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace zelvo {

class BackdropBlur;
class FloatingPanel;
class ScreenSnapshot;

// The presenter layouts: the live camera picture flies out of the camera bubble into a large box on a
// click-through panel over the recorded display ("full", "framed" over a blurred copy of the screen,
// or a tall box at the right or left edge), and later flies back. The recording lets the panel in.
// Lives on the GUI thread; the backdrop's screenshots and blur run on the task pool, one at a time.
class PresenterWindow {
public:
    static PresenterWindow& shared();

    // Installs the camera bubble's side (the program does this once at start-up); nullptr removes it.
    // Without one, enter() shows nothing.
    static void setCameraSource(PresenterCamera* camera);

    // Makes the panel if needed, frames it to the display and orders it in, fully transparent, so that
    // the capture lists it; warms the blur up on the task pool.
    static void prepare(const Screen& screen);
    // The panel's X11 window id; none before the panel exists.
    static std::optional<uint32_t> windowID();
    // Keeps the prepared panel mapped and empty until reset(): the layouts then come and go on it without
    // mapping it again while the capture runs.
    static void park();

    // True while a layout is shown or flying in, in every style.
    bool isFull() const { return full_; }
    // True while the box flies in or out.
    bool isBusy() const { return busy_; }
    // Shows the camera in the style (the settings' presenterStyle when none), flying out of the bubble.
    // Ignored while a layout is shown or flying, without a visible bubble, or without a screen.
    void enter(std::optional<Screen> screen, std::optional<PresenterStyle> style);
    // Flies the camera back into the bubble and then calls `then` once, on the GUI thread; calls it at
    // once when no layout is shown or a flight is under way.
    void exit(std::function<void()> then);
    void toggle(const Screen& screen);
    // Ends everything at once, without flying back, and orders the panel out.
    static void reset();

    // The style of the last enter().
    PresenterStyle style() const { return style_; }

    // A camera box: its rectangle in the panel's points (origin bottom left, y up) and corner radius.
    struct Box {
        Rect rect;
        double radius = 0;
        bool operator==(const Box&) const = default;
    };
    // The box of a style on a display of the given size.
    static Box targetBox(Size display, PresenterStyle style);
    // The bubble's picture as a box on the panel of a display with the given frame.
    static Box bubbleBox(const PresenterCamera::Bubble& bubble, const Rect& displayFrame);

    // The name tag of a box: text size, margin from the box's bottom left corner, widest tag.
    struct NameTagLayout {
        double size = 0;
        double margin = 0;
        double maxWidth = 0;
    };
    static NameTagLayout nameTagLayout(const Box& box);

    // What the panel shows now, and whether it is ordered in.
    const PresenterLook& look() const;
    bool isPanelShown() const;

    static constexpr double flightSeconds = 0.75;
    static constexpr double backdropOutSeconds = 0.6;
    static constexpr double fadeOutSeconds = 0.35;

private:
    PresenterWindow();
    void makePanel();
    void fitPanel(const Rect& frame);
    // The camera box flies to `to`; `done` runs on the GUI thread afterwards, told whether this flight
    // is still the latest one (a later flight takes over the box and ends this one at once).
    void fly(const Box& to, double borderOpacity, double shadowOpacity, std::function<void(bool latest)> done);
    void fadePanelOut(std::function<void(bool latest)> done);
    void fadeBackdrop(double to, double seconds);
    void showNameTag(const Box& box);
    void hideNameTag();
    void lendPicture();
    void giveBackPicture();
    void refreshPicture();
    void startBackdrop(const Screen& screen);
    QCoro::Task<> backdropLoop(int generation, std::shared_ptr<ScreenSnapshot> snapshot);
    void startMotion(QVariantAnimation* animation, std::function<void(bool latest)> done);

    PresenterCamera* camera_ = nullptr;
    QPointer<FloatingPanel> panel_;
    PresenterCanvas* canvas_ = nullptr;
    Rect displayFrame_;
    std::shared_ptr<BackdropBlur> blur_;
    bool lent_ = false;
    PresenterCamera::Picture picture_; // the bubble's picture while lent
    std::unique_ptr<QTimer> pictureTimer_;
    qint64 pictureKey_ = 0;

    bool full_ = false;
    bool keptMapped_ = false; // from park() to reset()
    PresenterStyle style_ = PresenterStyle::framed;
    bool busy_ = false;
    int backdropGeneration_ = 0;

    // The box's flight (or the panel's fade-out): one at a time.
    QPointer<QVariantAnimation> motion_;
    std::function<void(bool)> motionDone_;
    int motionGeneration_ = 0;
    QPointer<QVariantAnimation> backdropFade_;
    QPointer<QVariantAnimation> backdropImageFade_;
    QPointer<QVariantAnimation> nameFade_;
};

} // namespace zelvo
