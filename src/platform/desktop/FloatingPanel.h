#pragma once

#include "platform/geometry/Geometry.h"

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace zelvo {

// A borderless floating window for the program's tools: bubbles, bars, overlays. Lives on the GUI thread.
// It stays above ordinary windows, shows on every desktop, is left out of the taskbar and the pager and takes
// no focus unless asked to; the program's panels stack among themselves by level, higher levels on top and,
// within a level, the one ordered front last on top. The order is checked whenever the X server reports a change
// of stacking, and mended with as few requests as it takes: a panel that the window manager raised goes back,
// and a hidden panel that the manager takes in late (answering a map sent before the hide) is withdrawn again.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int normalLevel = 0; // an ordinary window: not kept above others
    static constexpr int floatingLevel = 3;
    static constexpr int statusLevel = 25;
    static constexpr int screenSaverLevel = 1000;

    explicit FloatingPanel(int level = floatingLevel, QWidget* parent = nullptr);
    ~FloatingPanel() override;

    int level() const { return level_; }
    void setLevel(int level);

    // Whether the panel may take the keyboard focus (a text field in it, say). Off by default.
    bool takesFocus() const { return takesFocus_; }
    void setTakesFocus(bool takesFocus);

    // Click-through: mouse events go to whatever lies below the panel.
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores);

    // An unmanaged panel is never seen by the window manager: no frame, no move gesture, and the keyboard only
    // when it takes it itself (makeKeyAndOrderFront); for the full-screen overlays and the region picker. Set
    // before the panel is first shown.
    bool unmanaged() const { return unmanaged_; }
    void setUnmanaged(bool unmanaged);

    // The panel that this one belongs to (the bubble of its hover strip): it stays above its owner, which
    // window managers are told too.
    void setOwner(FloatingPanel* owner);

    bool onAllDesktops() const { return onAllDesktops_; }
    void setOnAllDesktops(bool all);

    // A panel with a translucent background takes the shape of what it paints while no compositing manager runs
    // (asked once per showing), rather than showing black where it paints nothing; clicks then pass through
    // there too. On by default; off for a panel that must take clicks where it paints nothing.
    // Without a compositing manager the X server also ignores a window's opacity: a panel at opacity 0 (a window
    // announced to the capture while it must not be seen) is then given an empty shape, so that it shows
    // nothing and takes no clicks, as it would with one. A panel shaped by painting is empty in the same way
    // from its first mapping until its first paint, rather than black.
    bool shapedByPainting() const { return shapedByPainting_; }
    void setShapedByPainting(bool shaped);
    // Whether the panel is cut to what it paints at present: what it paints translucent then shows at full
    // strength, a soft shadow as a black rim.
    bool cutToPainting() const { return shapedByPainting_ && !composited_; }
    // For a panel whose one content widget paints it whole, at the end of that widget's paint (its painter
    // ended): the shape follows the painting at once, before the toolkit shows it. Otherwise the shape follows
    // on the next turn of the event loop, and a panel that changes at every frame (a box flying across it)
    // shows each frame once with the shape of the one before: black where it no longer paints.
    void shapeToPaintingNow();

    // For a panel shaped by painting that takes the mouse: an input-only window kept right under it, as large
    // as the panel, takes the mouse where the panel paints nothing and hands it to the panel, so the panel
    // shows what lies behind and still takes the mouse everywhere. Off by default.
    bool takesInputWhereItPaintsNothing() const { return takesInputWhereItPaintsNothing_; }
    void setTakesInputWhereItPaintsNothing(bool takes);
    // The input-only window, while it is shown; none otherwise.
    std::optional<uint32_t> inputWindowNumber() const;

    // Dragging the panel where no child takes the mouse moves it.
    bool movableByBackground() const { return movableByBackground_; }
    void setMovableByBackground(bool movable) { movableByBackground_ = movable; }

    // The window's rectangle in global points (y up).
    Rect frame() const;
    // The frame where the server shows the panel: the toolkit's position can lag a map for a moment. For
    // what is drawn in the recording in the panel's place.
    Rect frameOnScreen() const;
    void setFrame(const Rect& frame);

    // The X11 window id; the native window is made on first use, so the id exists before the panel shows.
    uint32_t windowNumber();
    // Makes the native window (as windowNumber) and paints the panel once into a picture nobody sees, so that
    // the fonts, glyphs and pictures its content draws are loaded before its first show. For small panels.
    void buildAhead();

    // Shows the panel without taking the focus and puts it on top of the panels of its level.
    void orderFront();
    void orderOut();
    // Shows the panel and gives it the keyboard focus; only for a panel that takes focus.
    void makeKeyAndOrderFront();

    void setVisible(bool visible) override;

    // While one lives, the panels' order is left as it is: panels shown one after another on separate turns of
    // the event loop (the windows of a recording's start) are put in order once, when the last hold ends.
    class StackingHold {
    public:
        StackingHold();
        ~StackingHold();
        StackingHold(const StackingHold&) = delete;
        StackingHold& operator=(const StackingHold&) = delete;

    private:
        QPointer<QObject> stacker_; // gone at quit, before a hold that outlives the event loop
    };

    // Whether a window manager is still withdrawing this hidden top-level window from an earlier hide. A window
    // mapped again before that is done can be dropped, or taken in with its states erased; the ICCCM asks
    // clients to wait. Any top-level widget, not only panels.
    static bool stillWithdrawing(const QWidget& window);
    // For a top-level window just hidden: a map still waiting at the window manager can be answered after the
    // hide (xfwm4 then takes the hidden window in and shows it); the window is then withdrawn again. Panels
    // ask for this themselves whenever they hide.
    static void keepWithdrawn(QWidget& window);
    // Whether a compositing manager runs, so that translucent panels show what lies under them. Without one
    // the X server shows a translucent panel's transparent pixels as black.
    static bool translucencyShows();
    // For a shown top-level window: whether the window manager took it in carrying all these _NET_WM_STATE
    // states (a manager still withdrawing it from before can take it in with its states erased). Nothing
    // while the manager has not taken the window in yet; true when no manager runs.
    static std::optional<bool> carriesStates(const QWidget& window, std::initializer_list<const char*> states);
    // For a top-level window: the X server fills it with this colour wherever it shows before its client has
    // painted, from its next map on. Without one (the toolkit's way, nullopt) a new window holds a copy of what
    // the screen showed where it appears (our panels too) until it paints, which is what a capture of the screen
    // records meanwhile. Set for the window's present native window and the native windows inside it; nothing for
    // a window not made yet (the toolkit makes it with nothing of its own).
    static void setServerBackground(QWidget& window, std::optional<QColor> colour);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::WindowFlags flagsFor() const;
    void applyFlags();
    void applyDesktopProperties();
    static void restack();
    // Whether the window's shape is to be checked after each paint: it is shaped, or is to be.
    bool shapeFollowsPainting() const { return shape_ || (shapedByPainting_ && !composited_); }
    void applyPaintedShape();
    bool emptied() const;
    void setShape(std::optional<std::vector<QRect>> shape);
    void updateInputWindow();
    void deliverPointer(const void* event);
    friend class PanelStacker;
    friend class InputWindows;

    int level_;
    bool takesFocus_ = false;
    bool ignoresMouseEvents_ = false;
    bool unmanaged_ = false;
    bool onAllDesktops_ = true;
    bool movableByBackground_ = false;
    bool shapedByPainting_ = true;
    bool takesInputWhereItPaintsNothing_ = false;
    uint32_t inputWindow_ = 0;         // the input-only window under the panel, once made
    bool inputWindowMapped_ = false;
    bool composited_ = true;           // whether a compositing manager ran when the panel was last shown
    std::optional<std::vector<QRect>> shape_; // the X shape set on the window, if any
    // What the shape was last read from: the backing store's contents (its cache key, which changes whenever
    // it is painted) at a size of the window. A check after an update that painted nothing reads no pixel.
    std::optional<std::pair<qint64, QSize>> shapeRead_;
    QTimer shapeCheck_;                // once the panel has painted
    uint64_t frontOrder_ = 0;
    QPointer<FloatingPanel> owner_;
    std::optional<QPoint> dragOffset_;
    // Where the panel is while the toolkit's idea of its position may lag its map: a manager that takes the
    // panel into a frame it places afterwards can leave the toolkit with the frame's first place for a while.
    // The position asked for until the server is asked, then the server's, until the panel has settled.
    std::optional<QPoint> heldPosition_;
};

} // namespace zelvo
