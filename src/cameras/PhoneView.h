#pragma once

#include "platform/devices/PreviewSurface.h"

#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QPainter;

namespace zelvo {

// Draws the phone: a dark rounded body with a soft shadow, the live picture inset in it (whole,
// letterboxed), a thin green outline, and a hint while no phone is connected. A double click calls
// onDoubleClick, a right click shows menuProvider's menu, and any other press drags the window.
// GUI thread.
class PhoneView : public QWidget {
    Q_OBJECT
public:
    // The margin around the phone body inside the window, where its shadow falls.
    static constexpr double pad = 16;

    explicit PhoneView(std::shared_ptr<PreviewSurface> preview, QWidget* parent = nullptr);

    bool connected() const { return connected_; }
    void setConnected(bool connected);

    std::function<void()> onDoubleClick;
    // A new menu for every right click; the view owns and deletes it.
    std::function<QMenu*()> menuProvider;

    // The phone body and the picture area, in the view's coordinates.
    QRectF bodyRect() const;
    QRectF screenRect() const;
    // Where the phone's whole picture shows, letterboxed in the picture area, on whole device pixels: the
    // camera's frames come scaled to it, so that each is painted without being scaled again.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The shadow, the body and the dark picture area, which change only with the size.
    void paintBody(QPainter& painter) const;
    QPainterPath screenShape() const;
    void frameArrived();
    // Asks the camera for frames of the picture's size.
    void followPictureSize();

    std::shared_ptr<PreviewSurface> preview_;
    bool connected_ = false;
    // The body as last painted, for the view's size: repaints (each new picture) draw it as it is.
    QPixmap bodyPicture_;
};

} // namespace zelvo
