#include "theme/DraggableHostingView.h"

#include <QLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zelvo {

DraggableHostingView::DraggableHostingView(QWidget* rootView, QWidget* parent) : QWidget(parent), root_(rootView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(root_);
}

QSize DraggableHostingView::fittingSize() const {
    // Layouts keep their last answer until the event loop runs; the size is wanted now.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->updateGeometry();
    }
    for (QLayout* layout : findChildren<QLayout*>()) {
        layout->invalidate();
    }
    return sizeHint();
}

// Presses that a child did not take arrive here, so only the background starts a drag.
void DraggableHostingView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragOffset_ = event->globalPosition().toPoint() - window()->pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DraggableHostingView::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton) != 0) {
        window()->move(event->globalPosition().toPoint() - *dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void DraggableHostingView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragOffset_ && event->button() == Qt::LeftButton) {
        dragOffset_.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace zelvo
