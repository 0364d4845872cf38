#include "theme/DraggableHostingView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

void mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Drags from a point of `target` by `delta`.
void drag(QWidget* target, QPoint delta) {
    mouse(target, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(target, QEvent::MouseMove, QPoint(5, 5) + delta, Qt::LeftButton);
    mouse(target, QEvent::MouseButtonRelease, QPoint(5, 5) + delta, Qt::NoButton);
}

struct Window {
    QWidget window;
    QLabel* label;
    QPushButton* button;
    DraggableHostingView* host;

    Window() {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(10, 10, 10, 10);
        label = new QLabel(QStringLiteral("Texto"));
        button = new QPushButton(QStringLiteral("Botón"));
        layout->addWidget(label);
        layout->addWidget(button);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        host = new DraggableHostingView(content);
        outer->addWidget(host);
        window.setGeometry(100, 100, 200, 120);
        window.show();
    }
};

TEST(DraggableHostingView, BackgroundAndLabelsDragTheWindowButtonsDoNot) {
    Window w;
    const QPoint start = w.window.pos();
    drag(w.host, {30, 20});
    EXPECT_EQ(w.window.pos(), start + QPoint(30, 20));

    drag(w.label, {-10, 5});
    EXPECT_EQ(w.window.pos(), start + QPoint(20, 25));

    int clicks = 0;
    QObject::connect(w.button, &QPushButton::clicked, [&] { ++clicks; });
    const QPoint before = w.window.pos();
    mouse(w.button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(w.button, QEvent::MouseMove, {9, 8}, Qt::LeftButton);
    mouse(w.button, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(w.window.pos(), before);
    EXPECT_EQ(clicks, 1);
}

TEST(DraggableHostingView, FittingSizeFollowsTheContent) {
    Window w;
    const QSize first = w.host->fittingSize();
    w.label->setText(QStringLiteral("Un texto bastante más largo que el anterior, para ensanchar"));
    EXPECT_GT(w.host->fittingSize().width(), first.width());
    w.label->hide();
    EXPECT_LT(w.host->fittingSize().height(), first.height());
    EXPECT_EQ(w.host->root<QWidget>(), w.host->rootView());
}

} // namespace
} // namespace zelvo
