#pragma once

#include <QPixmap>
#include <QWidget>

namespace zelvo {

// The backdrop of full windows: a dark green vertical gradient lit by two soft glows, under a faint
// grid. Given a parent, it covers the parent's whole area and stays beneath the parent's other
// children; it takes no clicks, so they reach whatever lies under it. Lives on the GUI thread.
class Aurora : public QWidget {
    Q_OBJECT
public:
    explicit Aurora(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void paintBackdrop(QPainter& painter, const QRectF& area);

    QPixmap cache_;
    QSize cachedSize_;
};

} // namespace zelvo
