#pragma once

#include <QWidget>

namespace zelvo {

// The product mark followed by the two-tone name "Zelvo Studio", for window headers. size is the
// name's font size; the mark is 1.5 times that. Lives on the GUI thread.
class Wordmark : public QWidget {
    Q_OBJECT
public:
    explicit Wordmark(double size = 18, QWidget* parent = nullptr);

    double nameSize() const { return size_; }
    double markSize() const { return 1.5 * size_; }
    // Where the mark's frame lies in the widget.
    QRectF markFrame() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout;
    Layout layout() const;

    double size_;
};

} // namespace zelvo
