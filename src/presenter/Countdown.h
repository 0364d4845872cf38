#pragma once

#include "platform/core/Published.h"
#include "platform/geometry/Screens.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace zelvo {

// The number on display of one countdown and the way to end it early; a fresh one for each run.
// GUI thread.
class CountdownModel : public ObservableObject {
    Q_OBJECT
public:
    Published<int> n{3, this};
    // Set by the run to its finishing action; the view calls it on a click.
    std::function<void()> skip;
};

// The 3, 2, 1 before a recording starts, over the whole screen about to be recorded; a click ends it
// at once. GUI thread.
class Countdown {
public:
    Countdown() = delete;

    static constexpr int ticks = 3;
    using Model = CountdownModel;

    // Shows the countdown and calls done on the GUI thread once it is over, after its window is gone:
    // about three seconds later, or at once after a click. done runs exactly once.
    static void run(const Screen& screen, std::function<void()> done);
};

// Draws a countdown's model: a veil, a glowing disc with the number, and the hint under it. A click
// anywhere calls the model's skip. GUI thread.
class CountdownView : public QWidget {
    Q_OBJECT
public:
    explicit CountdownView(Countdown::Model& model, QWidget* parent = nullptr);

    Countdown::Model& model() const { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Countdown::Model& model_;
    int shown_;
    int leaving_ = 0; // the number fading out, 0 when none
    double progress_ = 1; // of the change from leaving_ to shown_, eased
    QVariantAnimation* change_;
};

} // namespace zelvo
