#pragma once

#include "theme/StyledButton.h"

#include <QStringList>

namespace zelvo {

// A marker chip of the player page's grid: as wide as its column, its label on one line or broken onto
// a second where the column is narrower than the label, and cut with "…" only beyond two lines. The
// whole label is its help text. Lives on the GUI thread.
class MarkerChip : public StyledButton {
    Q_OBJECT
public:
    MarkerChip(const QString& label, int width, QWidget* parent = nullptr);

    // The lines the label takes inside a chip of this width.
    QStringList lines() const { return lines_; }
    static QStringList lines(const QString& label, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int width_;
    QStringList lines_;
    bool keyboardFocus_ = false;
};

} // namespace zelvo
