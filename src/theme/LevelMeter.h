#pragma once

#include <QWidget>

class QVariantAnimation;

namespace zelvo {

// The thin microphone level bar: a 4-point capsule track over the whole width, and a gradient bar from
// the left edge whose width is level × width. Each change of level glides there linearly in 0.08 s.
// The level is shown as given (callers pass 0…1); a bar of no width is not drawn. Lives on the GUI
// thread.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(double level, QWidget* parent = nullptr);

    double level() const { return level_; }
    void setLevel(double level);

    // The level the bar shows right now, mid-glide included.
    double shownLevel() const { return shown_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_;
    double shown_;
    QVariantAnimation* glide_;
};

} // namespace zelvo
