#pragma once

#include <QWidget>

namespace zelvo {

// The thin vertical divider between the control bar's button groups. GUI thread.
class BarSeparator : public QWidget {
    Q_OBJECT
public:
    explicit BarSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zelvo
