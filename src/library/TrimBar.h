#pragma once

#include <QWidget>

class QLabel;

namespace zelvo {

class PlayerPage;
class StyledButton;
class TrimTimeline;

// The player page's trim bar: instructions, the timeline, the transport and marking buttons, and the
// summary with preview, cancel and apply. It shows the page's trim state and calls the page's trim
// operations. Lives on the GUI thread.
class TrimBar : public QWidget {
    Q_OBJECT
public:
    explicit TrimBar(PlayerPage& page, QWidget* parent = nullptr);

    // Takes the page's trim state again.
    void refresh();

    TrimTimeline* timeline() const { return timeline_; }
    StyledButton* playButton() const { return play_; }
    StyledButton* applyButton() const { return apply_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* timeLabel() const { return time_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlayerPage& page_;
    TrimTimeline* timeline_ = nullptr;
    StyledButton* play_ = nullptr;
    StyledButton* apply_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* time_ = nullptr;
    bool shownPlaying_ = false;
};

} // namespace zelvo
