#pragma once

#include <QImage>
#include <QMarginsF>
#include <QWidget>

class QPainter;

namespace zelvo {

// The product mark: a stick of chalk leaning at 45 degrees over the mint chalk line it has just drawn.
// The mark is laid out in a size × size frame but its chalk line and shadow reach past that frame, so
// the widget keeps an even margin around the frame for them and the frame stays centred. Lives on the
// GUI thread.
class LogoMark : public QWidget {
    Q_OBJECT
public:
    explicit LogoMark(double size = 24, QWidget* parent = nullptr);

    double markSize() const { return size_; }
    // Where the size × size frame lies in the widget.
    QRectF frameRect() const;

    QSize sizeHint() const override;

    // Paints the mark with its size × size frame at frameTopLeft.
    static void paint(QPainter& painter, const QPointF& frameTopLeft, double size);
    // How far the painted mark reaches past each side of its frame.
    static QMarginsF overflow(double size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMarginsF margins() const;

    double size_;
};

} // namespace zelvo
