#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>

class QPainter;

namespace zelvo {

// A soft shadow under a rounded rectangle, blurred once per size and drawn from then on as a picture,
// so that repainting what lies over it never blurs again. Lives on the GUI thread.
class CachedShadow {
public:
    CachedShadow(double cornerRadius, double blurRadius, QPoint offset, QColor color);

    // Draws the shadow of a shape of `size` whose top-left corner is at `origin`.
    void paint(QPainter& painter, QPoint origin, QSize size);

private:
    double cornerRadius_;
    double blurRadius_;
    QPoint offset_;
    QColor color_;
    QImage image_;
    QSize imageFor_;
    qreal imageRatio_ = 0;
};

} // namespace zelvo
