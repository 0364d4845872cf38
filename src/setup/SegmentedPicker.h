#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace zelvo {

// A segmented choice of the set-up panel: segments side by side in one rounded track, the chosen one
// filled; they are equal unless a label needs more than its share. A segment shows a text or an icon
// (then its tooltip names it). The picker only reports what the user chose; its owner writes the
// setting and sets the selection back, which may be none. GUI thread.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString text;
        QString symbol; // icon name instead of text when not empty
        QString tooltip;
    };

    explicit SegmentedPicker(std::vector<Segment> segments, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(buttons_.size()); }
    std::optional<int> selectedIndex() const { return selected_; }
    void setSelectedIndex(std::optional<int> index);
    QAbstractButton* segment(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

    QSize sizeHint() const override;

    // How `available` pixels are shared among segments whose labels need `natural` widths: equal
    // shares when every label fits in one, otherwise the longer labels get what they need first.
    static std::vector<int> segmentWidths(const std::vector<int>& natural, int available);

signals:
    // The user clicked a segment (also the selected one).
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSegments();

    std::vector<QAbstractButton*> buttons_;
    std::optional<int> selected_;
};

} // namespace zelvo
