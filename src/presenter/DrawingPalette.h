#pragma once

#include <QWidget>

namespace zelvo {

class ScreenDrawing;

// The drawing tools in one capsule-shaped row: pens, shapes, eraser, colours, widths, undo, clear and
// "Listo". It follows the selection of its ScreenDrawing and only sets it or calls its actions. Lives on
// the GUI thread.
class DrawingPalette : public QWidget {
    Q_OBJECT
public:
    explicit DrawingPalette(ScreenDrawing& drawing, QWidget* parent = nullptr);

    // Margin around the capsule, room for its shadow inside the transparent panel.
    static constexpr int outerMargin = 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScreenDrawing& d;
};

} // namespace zelvo
