#pragma once

#include "platform/core/Published.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/geometry/Screens.h"
#include "presenter/DrawingView.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace zelvo {

// Drawing on the recorded screen: the tool selection the canvas reads, the full-screen overlay that holds
// the canvas (let into the recording) and the tool palette (kept out of it). Lives on the GUI thread.
class ScreenDrawing : public ObservableObject {
    Q_OBJECT
public:
    enum class Tool { pen, fountain, nib, highlighter, laser, rect, ellipse, arrow, line, eraser };
    static constexpr std::array<Tool, 10> allTools{Tool::pen,  Tool::fountain, Tool::nib,     Tool::highlighter,
                                                   Tool::laser, Tool::rect,    Tool::ellipse, Tool::arrow,
                                                   Tool::line,  Tool::eraser};
    static QString rawValue(Tool tool);
    // The tooltip.
    static QString title(Tool tool);
    // The icon name (resources/icons).
    static QString symbol(Tool tool);
    static bool isShape(Tool tool);

    static const std::array<QColor, 8>& colors();
    static constexpr std::array<double, 3> widths{3, 5, 9};

    static ScreenDrawing& shared();

    Published<bool> drawing{false, this};
    Published<Tool> tool{Tool::pen, this};
    Published<int64_t> colorIndex{0, this};
    Published<int64_t> widthIndex{1, this};
    // The canvas holds at least one committed stroke.
    Published<bool> hasStrokes{false, this};

    QColor currentColor() const;
    double currentWidth() const;

    // Frames the overlay (with a new, empty canvas) and the palette on the screen, both shown fully
    // transparent so that they are listed as on-screen windows; replaces any earlier ones. The panels of an
    // earlier recording are framed again rather than built anew: that would hold up every start.
    static void prepare(const Screen& screen);
    // Builds the overlay and the palette ahead, ordered out, with their native windows made but not mapped
    // and the palette painted once, so that the first recording's start only frames them as later ones do.
    // Nothing once they exist.
    static void buildAhead();
    // The overlay's X11 window id; none while no overlay exists.
    static std::optional<uint32_t> overlayWindowID();
    // Orders the palette out and makes both panels opaque again; the overlay stays on the screen, empty and
    // letting the mouse through, until teardown().
    static void parkPrepared();
    void toggle();
    void startDrawing();
    // "Listo": the mouse goes back to the applications; drawings stay visible and recorded, and the overlay
    // stays on the screen even when empty.
    void finishDrawing();
    void undo();
    void clear();
    static void teardown();

    // Raises the camera bubbles, where visible, above the overlay. Set by whoever owns the bubbles.
    std::function<void()> bubblesToFront;

    FloatingPanel* overlay() const { return overlay_; }
    FloatingPanel* palette() const { return palette_; }
    DrawingView* canvas() const { return canvas_; }

private:
    ScreenDrawing() = default;
    void prepareOn(const Screen& screen);
    static FloatingPanel* makeOverlay();
    FloatingPanel* makePalette();
    void park();
    void tearDown();

    QPointer<FloatingPanel> overlay_;
    QPointer<FloatingPanel> palette_;
    QPointer<DrawingView> canvas_;
    // The panels taken down at the end of a recording, ordered out, for the next one.
    QPointer<FloatingPanel> spareOverlay_;
    QPointer<FloatingPanel> sparePalette_;
};

} // namespace zelvo
