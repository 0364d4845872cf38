#include "cameras/PhoneView.h"

#include "cameras/NoSignal.h"
#include "theme/Theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <memory>

namespace zelvo {

PhoneView::PhoneView(std::shared_ptr<PreviewSurface> preview, QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (preview_) {
        connect(preview_.get(), &PreviewSurface::frameChanged, this, &PhoneView::frameArrived);
    }
}

void PhoneView::setConnected(bool connected) {
    if (connected != connected_) {
        connected_ = connected;
        update();
    }
}

QRectF PhoneView::bodyRect() const { return QRectF(rect()).adjusted(pad, pad, -pad, -pad); }

QRectF PhoneView::screenRect() const {
    const QRectF body = bodyRect();
    const double inset = body.width() * 0.035;
    return body.adjusted(inset, inset, -inset, -inset);
}

QRectF PhoneView::pictureRect() const {
    const QRectF screen = screenRect();
    const QSize source = preview_ ? preview_->sourceSize() : QSize();
    const QSizeF fitted =
        source.isEmpty() ? screen.size() : QSizeF(source).scaled(screen.size(), Qt::KeepAspectRatio);
    const qreal ratio = devicePixelRatioF();
    // An even width: libswscale converts rows of an odd width to BGRA several times slower.
    const int width = std::max(2, static_cast<int>(fitted.width() * ratio) & ~1);
    const int height = std::max(1, qRound(fitted.height() * ratio));
    const QPoint topLeft(qRound(screen.center().x() * ratio - width / 2.0),
                         qRound(screen.center().y() * ratio - height / 2.0));
    return QRectF(QPointF(topLeft) / ratio, QSizeF(width, height) / ratio);
}

void PhoneView::followPictureSize() {
    if (!preview_) {
        return;
    }
    const QSizeF pixels = pictureRect().size() * devicePixelRatioF();
    preview_->setShownSize(QSize(qRound(pixels.width()), qRound(pixels.height())));
}

void PhoneView::frameArrived() {
    // The camera's size may have changed, and so may the view's, which a hidden view is not told of.
    followPictureSize();
    // Only the picture area changes: the body around it stays as painted.
    update(screenRect().toAlignedRect());
}

void PhoneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followPictureSize();
}

void PhoneView::paintBody(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = bodyRect();
    const double r = body.width() * 0.16;

    // A soft shadow 4 points below the body: layers that widen as they fade.
    p.setPen(Qt::NoPen);
    for (int step = 10; step >= 1; --step) {
        const double spread = step;
        p.setBrush(QColor(0, 0, 0, qRound(0.35 * 255 / 10.0 * (11 - step) / 5.5)));
        p.drawRoundedRect(body.translated(0, 4).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                          r + spread / 2, r + spread / 2);
    }
    p.setBrush(QColor::fromRgbF(0.05f, 0.07f, 0.06f));
    p.drawRoundedRect(body, r, r);
    p.setClipPath(screenShape());
    p.fillRect(screenRect(), Qt::black);
}

QPainterPath PhoneView::screenShape() const {
    const double r = bodyRect().width() * 0.16;
    QPainterPath shape;
    shape.addRoundedRect(screenRect(), r * 0.82, r * 0.82);
    return shape;
}

void PhoneView::paintEvent(QPaintEvent*) {
    const QRectF body = bodyRect();
    if (body.isEmpty()) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (bodyPicture_.size() != pixels || bodyPicture_.devicePixelRatio() != ratio) {
        bodyPicture_ = QPixmap(pixels);
        bodyPicture_.setDevicePixelRatio(ratio);
        bodyPicture_.fill(Qt::transparent);
        QPainter painter(&bodyPicture_);
        paintBody(painter);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, bodyPicture_);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = body.width() * 0.16;

    const QRectF screen = screenRect();
    p.save();
    p.setClipPath(screenShape());
    if (preview_) {
        // The whole picture, letterboxed; a frame of the picture's size is only copied.
        preview_->paint(p, pictureRect());
    }
    // Only while a phone is connected: without one the connection hint says enough.
    if (connected_ && preview_ && preview_->signalLost()) {
        paintNoSignal(p, screen);
    }
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(0.27f, 0.83f, 0.58f, 0.55f), 1.5));
    p.drawRoundedRect(body.adjusted(0.75, 0.75, -0.75, -0.75), r, r);

    if (!connected_) {
        p.setFont(Theme::systemFont(13));
        p.setPen(QColor::fromRgbF(0.62f, 0.76f, 0.69f));
        p.drawText(QRectF(screen.left() + 10, screen.center().y() - 22, screen.width() - 20, 44),
                   Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Conecta tu celular\ncomo cámara de video"));
    }
}

void PhoneView::mousePressEvent(QMouseEvent* event) {
    // Left to the window, which drags itself.
    event->ignore();
}

void PhoneView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onDoubleClick) {
        event->accept();
        onDoubleClick();
        return;
    }
    event->ignore();
}

void PhoneView::contextMenuEvent(QContextMenuEvent* event) {
    if (!menuProvider) {
        return;
    }
    std::unique_ptr<QMenu> menu(menuProvider());
    if (menu) {
        menu->exec(event->globalPos());
    }
}

} // namespace zelvo
