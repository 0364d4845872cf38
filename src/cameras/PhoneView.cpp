#include "cameras/PhoneView.h"

#include "cameras/NoSignal.h"
#include "theme/Theme.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <memory>

namespace zelvo {

PhoneView::PhoneView(std::shared_ptr<PreviewSurface> preview, QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (preview_) {
        connect(preview_.get(), &PreviewSurface::frameChanged, this, qOverload<>(&QWidget::update));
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
    if (const PixelBufferRef frame = preview_ ? preview_->frame() : nullptr) {
        // The whole picture, letterboxed.
        const QSizeF size(frame->width(), frame->height());
        const QSizeF fitted = size.scaled(screen.size(), Qt::KeepAspectRatio);
        const QRectF target(screen.center().x() - fitted.width() / 2, screen.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        preview_->paint(p, target);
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
