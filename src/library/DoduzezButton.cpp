#include "library/DoduzezButton.h"

#include "theme/ButtonStyles.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace zelvo {

namespace {

constexpr double kSpacing = 7;
constexpr double kSymbol = 15;
constexpr double kDot = 7;
constexpr int kSpinnerTicks = 8;

} // namespace

DoduzezButton::DoduzezButton(QWidget* parent) : DoduzezButton(DoduzezLauncher::shared(), parent) {}

DoduzezButton::DoduzezButton(DoduzezLauncher& launcher, QWidget* parent)
    : QAbstractButton(parent), launcher_(launcher), spinner_(new QTimer(this)) {
    setToolTip(QStringLiteral(
        "Escribe desde el iPad, aparece en cámara y graba tu clase. Los videos pueden guardarse aquí."));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(buttonLook(GhostButtonStyle{}, false).font);
    spinner_->setInterval(90);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % kSpinnerTicks;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { launcher_.open(); });
    launcher_.state.observe(this, [this](const DoduzezLauncher::State&) { follow(); });
    follow();
}

void DoduzezButton::follow() {
    // Shown only inside a parent: a button without one would become a window of its own.
    const bool available = launcher_.isAvailable();
    if (!available) {
        hide();
    } else if (isHidden() && parentWidget() != nullptr) {
        show();
    }
    switch (launcher_.state->kind) {
    case DoduzezLauncher::State::Kind::starting:
        look_ = Look::starting;
        break;
    case DoduzezLauncher::State::Kind::running:
        look_ = Look::running;
        break;
    case DoduzezLauncher::State::Kind::stopped:
    case DoduzezLauncher::State::Kind::failed:
        look_ = Look::idle;
        break;
    }
    setText(look_ == Look::starting ? QStringLiteral("Abriendo…") : QStringLiteral("Zelvo Doduzez"));
    if (look_ == Look::starting) {
        spinner_->start();
    } else {
        spinner_->stop();
    }
    updateGeometry();
    update();
}

QSize DoduzezButton::sizeHint() const {
    const ButtonLook look = buttonLook(GhostButtonStyle{}, false);
    const QFontMetricsF metrics(look.font);
    double width = kSymbol + kSpacing + metrics.horizontalAdvance(text());
    if (look_ == Look::running) {
        width += kSpacing + kDot;
    }
    const double height = std::max(metrics.height(), kSymbol);
    const QMargins& pad = look.padding;
    return QSize(static_cast<int>(std::ceil(pad.left() + width + pad.right())),
                 static_cast<int>(std::ceil(pad.top() + height + pad.bottom())));
}

bool DoduzezButton::hitButton(const QPoint& pos) const {
    QPainterPath capsule;
    const QRectF area(rect());
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    return capsule.contains(pos);
}

void DoduzezButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const ButtonLook look = buttonLook(GhostButtonStyle{}, isDown());
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = area.height() / 2;
    painter.setPen(look.outline.isValid() ? QPen(look.outline, 1) : Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(area, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::mint(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    const QMargins& pad = look.padding;
    const QRectF label = QRectF(rect()).adjusted(pad.left(), pad.top(), -pad.right(), -pad.bottom());
    const QRectF symbol(label.left(), label.center().y() - kSymbol / 2, kSymbol, kSymbol);
    if (look_ == Look::starting) {
        painter.save();
        painter.translate(symbol.center());
        painter.rotate(360.0 / kSpinnerTicks * spinnerStep_);
        for (int i = 0; i < kSpinnerTicks; ++i) {
            QColor tick = look.text;
            tick.setAlphaF(static_cast<float>(0.2 + 0.8 * (kSpinnerTicks - i) / kSpinnerTicks));
            painter.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -kSymbol / 2 + 0.5));
            painter.rotate(-360.0 / kSpinnerTicks);
        }
        painter.restore();
    } else {
        const QPixmap glyph = Icons::pixmap(QStringLiteral("pencil.and.scribble"), look.text,
                                            symbol.size().toSize(), devicePixelRatioF());
        painter.drawPixmap(symbol, glyph, QRectF(glyph.rect()));
    }

    const QFontMetricsF metrics(look.font);
    const double textLeft = symbol.right() + kSpacing;
    painter.setFont(look.font);
    painter.setPen(look.text);
    painter.drawText(QPointF(textLeft, label.center().y() - metrics.height() / 2 + metrics.ascent()), text());

    if (look_ == Look::running) {
        const double left = textLeft + metrics.horizontalAdvance(text()) + kSpacing;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::mint());
        painter.drawEllipse(QRectF(left, label.center().y() - kDot / 2, kDot, kDot));
    }
}

} // namespace zelvo
