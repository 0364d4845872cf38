#include "presenter/RegionPicker.h"

#include "theme/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zelvo {

RegionPicker& RegionPicker::shared() {
    static auto* instance = new RegionPicker();
    return *instance;
}

void RegionPicker::pick(const Screen& screen, std::optional<Rect> current, const QString& prompt,
                        std::function<void(std::optional<Rect>)> completion) {
    finish(std::nullopt);
    done_ = std::move(completion);

    const double width = screen.frame.width();
    const double height = screen.frame.height();

    auto* panel = new FloatingPanel(FloatingPanel::screenSaverLevel);
    panel->setObjectName(QStringLiteral("regionPicker"));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    // Above everything, a full-screen slideshow included, and out of the window manager's hands: nothing
    // frames it or moves it. It takes the keyboard itself, so that Return and Esc reach it.
    panel->setUnmanaged(true);
    panel->setTakesFocus(true);
    // A new drag may start inside the zone chosen before, where nothing is painted.
    panel->setShapedByPainting(false);

    auto* view = new RegionView(panel);
    view->aspect = height / std::max(width, 1.0);
    view->prompt = prompt;
    if (current) {
        view->selection = Rect(current->minX() * width, current->minY() * height, current->width() * width,
                               current->height() * height);
    }
    view->onDone = [width, height, mine = QPointer<FloatingPanel>(panel)](std::optional<Rect> r) {
        // A picker that was replaced answers nothing more.
        if (!mine || shared().panel_ != mine) {
            return;
        }
        if (r) {
            shared().finish(Rect(r->minX() / width, r->minY() / height, r->width() / width, r->height() / height));
        } else {
            shared().finish(std::nullopt);
        }
    };

    panel->setFrame(screen.frame);
    view->setGeometry(panel->rect());
    panel_ = panel;
    panel->makeKeyAndOrderFront();
    view->setFocus(Qt::OtherFocusReason);
}

void RegionPicker::finish(std::optional<Rect> answer) {
    if (!panel_) {
        return;
    }
    FloatingPanel* panel = panel_;
    panel_ = nullptr;
    panel->orderOut();
    panel->deleteLater();
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) {
        done(answer);
    }
}

RegionView::RegionView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

Point RegionView::fromQt(QPointF point) const { return {point.x(), height() - point.y()}; }

void RegionView::mouseDown(Point point) {
    start_ = point;
    selection.reset();
    update();
}

void RegionView::mouseDragged(Point p) {
    if (!start_) {
        return;
    }
    const Point s = *start_;
    const double a = aspect;
    const double dx = std::abs(p.x - s.x);
    const double dy = std::abs(p.y - s.y);
    double w = dx;
    double h = a * dx;
    if (a * dx < dy) {
        h = dy;
        w = dy / a;
    }
    double x = p.x < s.x ? s.x - w : s.x;
    double y = p.y < s.y ? s.y - h : s.y;
    w = std::min(w, static_cast<double>(width()));
    h = w * a;
    x = std::min(std::max(x, 0.0), width() - w);
    y = std::min(std::max(y, 0.0), height() - h);
    selection = Rect(x, y, w, h);
    update();
}

void RegionView::mouseUp() {
    start_.reset();
    if (selection && selection->width() > minimumWidth && onDone) {
        onDone(selection);
        return;
    }
    selection.reset();
    update();
}

void RegionView::accept() {
    if (selection && selection->width() > minimumWidth && onDone) {
        onDone(selection);
    }
}

void RegionView::cancel() {
    start_.reset();
    if (onDone) {
        onDone(std::nullopt);
    }
}

void RegionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mouseDown(fromQt(event->position()));
    }
    event->accept();
}

void RegionView::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) != 0) {
        mouseDragged(fromQt(event->position()));
    }
    event->accept();
}

void RegionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mouseUp();
    }
    event->accept();
}

void RegionView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        break;
    case Qt::Key_Escape:
        cancel();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void RegionView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    std::optional<QRectF> chosen;
    if (selection) {
        chosen = QRectF(selection->minX(), height() - selection->maxY(), selection->width(), selection->height());
    }

    QPainterPath dim;
    dim.addRect(rect());
    if (chosen) {
        QPainterPath hole;
        hole.addRect(*chosen);
        dim = dim.subtracted(hole);
    }
    p.fillPath(dim, QColor(0, 0, 0, qRound(0.45 * 255)));

    if (chosen) {
        p.setPen(QPen(Theme::brand(), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(chosen->adjusted(-1, -1, 1, 1));
    }

    const QString text = selection
                             ? QStringLiteral("Suelta para usar esta zona · Arrastra de nuevo para cambiarla · "
                                              "Enter la usa · Esc cancela")
                             : prompt;
    const QFont font = Theme::systemFont(15, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    // The pill's bottom edge lies 90 points below the top of the screen.
    const QRectF pill((width() - textSize.width()) * 0.5 - 18, 90 - (textSize.height() + 18),
                      textSize.width() + 36, textSize.height() + 18);
    QColor navy = Theme::navy();
    navy.setAlphaF(0.92f);
    p.setPen(Qt::NoPen);
    p.setBrush(navy);
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(pill.x() + 18, pill.y() + 9, textSize.width(), textSize.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace zelvo
