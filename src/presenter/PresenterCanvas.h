#pragma once

#include "platform/geometry/Geometry.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace zelvo {

// What the presenter panel shows at this moment. Rectangles are in the panel's points, origin bottom
// left, y up.
struct PresenterLook {
    double panelAlpha = 0;
    double backdropAlpha = 0;      // the backdrop: base colour and blurred screenshot
    double backdropImageAlpha = 0; // the screenshot over the base colour (its first arrival fades in)
    double tintAlpha = 0;          // the veil over the backdrop
    Rect box;                      // the camera box
    double radius = 0;             // its corner radius
    double borderOpacity = 0;      // the thin green ring inside the box
    double shadowOpacity = 0;      // the drop shadow under the box
    Rect nameFrame;                // the name tag
    double nameOpacity = 0;
};

class FloatingPanel;

// The presenter panel's content: backdrop, tint, camera box with its shadow and border, and the name
// tag, painted from a PresenterLook. GUI thread.
class PresenterCanvas : public QWidget {
public:
    explicit PresenterCanvas(FloatingPanel* panel);

    PresenterLook look;

    // The blurred screenshot; it is scaled to the canvas once, not on every paint.
    void setBackdrop(const QImage& image);
    bool hasBackdrop() const { return !backdrop_.isNull(); }
    // The camera picture inside the box; a null image leaves the box black.
    void setPicture(const QImage& picture) { picture_ = picture; }
    // A drop shadow for a box of this size and radius, made once per entry.
    void makeShadow(Size box, double radius);
    void setNameTag(const QImage& image) { nameTag_ = image; }

    // The look's box in the widget's own coordinates (y down).
    QRectF widgetRect(const Rect& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintLook(QPainter& painter);
    void scaleBackdrop();

    FloatingPanel* panel_;

    QImage backdropSource_;
    QPixmap backdrop_;
    QImage picture_;
    QImage shadow_; // the shadow of a box of shadowBox_, with a margin on every side
    Size shadowBox_;
    QImage nameTag_;
};

} // namespace zelvo
