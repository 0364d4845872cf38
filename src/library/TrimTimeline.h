#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>

namespace zelvo {

// The trim bar's picture of the whole video: the kept stretch, its two limits and the playhead. A
// click seeks and a drag scrubs; the limits move only through the marking buttons. Lives on the GUI
// thread.
class TrimTimeline : public QWidget {
    Q_OBJECT
public:
    // The track's height; the playhead reaches beyond it by overhang above and below.
    static constexpr int trackHeight = 34;
    static constexpr int overhang = 4;

    explicit TrimTimeline(std::function<void(double)> onSeek, QWidget* parent = nullptr);

    void setValues(double duration, double start, double end, double now);

    // Where a time is drawn on a track of the width.
    static double xOf(double seconds, double width, double duration);
    // The time under a pointer at x, clamped to the video.
    static double timeAt(double x, double width, double duration);
    // The layers in track coordinates (the track's top at 0).
    static QRectF keptRect(double width, double duration, double start, double end);
    static QRectF limitRect(double width, double duration, double seconds);
    static QRectF playheadRect(double width, double duration, double now);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void seekTo(double x);

    std::function<void(double)> onSeek_;
    double duration_ = 0;
    double start_ = 0;
    double end_ = 0;
    double now_ = 0;
};

} // namespace zelvo
