#pragma once

#include <QWidget>

class QPainter;

namespace zelvo {

// The faint square grid of the window backdrop: lines every 48 points from the top-left corner, so a
// partial cell is left at the right and bottom edges. Takes no clicks. Lives on the GUI thread.
class BlueprintGrid : public QWidget {
    Q_OBJECT
public:
    explicit BlueprintGrid(QWidget* parent = nullptr);

    // Strokes the grid of a size × size area whose top-left corner is the painter's origin.
    static void paint(QPainter& painter, const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zelvo
