#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace zelvo {

// The decorative drawing of the whiteboard in class: a white board with its tool strip, colour dots,
// a hand-written mind map around a light bulb and the presenter's camera bubble. 360 points high at
// any width; it reads no data and keeps no state. Lives on the GUI thread.
class BoardPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr double height = 360;
    // The hand-writing colour.
    static const QColor& ink();

    explicit BoardPreview(QWidget* parent = nullptr);

    // Where the parts of a board of the given size lie, its top-left corner at the origin.
    struct Layout {
        QRectF board;
        QRectF toolStrip;
        QRectF dots;
        QPointF mindMapCentre;
        QRectF cameraBubble;
    };
    static Layout layout(const QSizeF& size);

    // Paints the drawing with its top-left corner at the painter's origin. The board's shadow and
    // the mind map may reach past the size.
    static void paint(QPainter& painter, const QSizeF& size);

    // Paints a soft shadow of a shape, as a blurred copy in the colour moved by offset.
    static void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                            QPointF offset);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zelvo
