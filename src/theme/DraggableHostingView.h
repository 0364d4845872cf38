#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

namespace zelvo {

// Hosts a window's content so that a drag starting on any part the content does not handle itself
// (background, padding, labels, meters) moves the whole window. The first click into an inactive
// floating window acts at once: the program's panels never take the focus, so nothing swallows it.
// Lives on the GUI thread.
class DraggableHostingView : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of rootView and lays it out edge to edge.
    explicit DraggableHostingView(QWidget* rootView, QWidget* parent = nullptr);

    QWidget* rootView() const { return root_; }

    template <class View>
    View* root() const {
        return qobject_cast<View*>(root_);
    }

    // The size the content asks for.
    QSize fittingSize() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* root_;
    std::optional<QPoint> dragOffset_;
};

} // namespace zelvo
