#pragma once

#include <QSlider>

namespace zelvo {

// A horizontal slider drawn in the theme: a rounded track, the part before the handle in the brand
// gradient, and a round white handle. A press anywhere on the track puts the handle there and drags
// it from there (sliderMoved follows). Lives on the GUI thread.
class TrackSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int trackHeight = 4;
    static constexpr int handleDiameter = 14;

    explicit TrackSlider(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the track, its played part and the handle lie in the slider.
    QRectF trackRect() const;
    QRectF playedRect() const;
    QRectF handleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int valueAt(double x) const;
    // The handle's centre along the track for the current value.
    double handleCentre() const;
};

} // namespace zelvo
