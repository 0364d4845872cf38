#include "theme/StyledButton.h"

#include "theme/Capsule.h"
#include "theme/Theme.h"

#include <QEasingCurve>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double kPressedScale = 0.97;
constexpr double kRestingGlow = 14.0;
constexpr double kPressedGlow = 6.0;
constexpr double kGlowOffsetY = 6.0;
constexpr int kPressDurationMs = 120;
constexpr double kIconSpacing = 6.0;

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Text with every digit in a cell as wide as the widest digit, so numbers keep their width as they
// change. Other characters keep the font's own advances.
class LabelText {
public:
    LabelText(const QString& text, const QFont& font, bool tabularDigits)
        : text_(text), metrics_(font), tabular_(tabularDigits) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            cell_ = std::max(cell_, metrics_.horizontalAdvance(QChar(digit)));
        }
    }

    double width() const {
        if (!tabular_) {
            return metrics_.horizontalAdvance(text_);
        }
        double width = 0;
        forEachRun([&](QStringView run, bool digit) {
            width += digit ? cell_ * double(run.size()) : metrics_.horizontalAdvance(run.toString());
        });
        return width;
    }

    double height() const { return metrics_.height(); }

    // Draws the text with its top-left corner at origin.
    void draw(QPainter& painter, QPointF origin) const {
        const double baseline = origin.y() + metrics_.ascent();
        if (!tabular_) {
            painter.drawText(QPointF(origin.x(), baseline), text_);
            return;
        }
        double x = origin.x();
        forEachRun([&](QStringView run, bool digit) {
            if (!digit) {
                const QString part = run.toString();
                painter.drawText(QPointF(x, baseline), part);
                x += metrics_.horizontalAdvance(part);
                return;
            }
            for (const QChar c : run) {
                const double advance = metrics_.horizontalAdvance(c);
                painter.drawText(QPointF(x + (cell_ - advance) / 2, baseline), QString(c));
                x += cell_;
            }
        });
    }

private:
    template <class Fn>
    void forEachRun(Fn&& fn) const {
        qsizetype start = 0;
        while (start < text_.size()) {
            const bool digit = isAsciiDigit(text_[start]);
            qsizetype end = start + 1;
            while (end < text_.size() && isAsciiDigit(text_[end]) == digit) {
                ++end;
            }
            fn(QStringView(text_).mid(start, end - start), digit);
            start = end;
        }
    }

    QString text_;
    QFontMetricsF metrics_;
    bool tabular_;
    double cell_ = 0;
};

} // namespace

StyledButton::StyledButton(const QString& text, ButtonStyle style, QWidget* parent)
    : QPushButton(text, parent), style_(style) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    pressAnimation_ = new QVariantAnimation(this);
    pressAnimation_->setDuration(kPressDurationMs);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    pressAnimation_->setEasingCurve(easeOut);
    connect(pressAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });

    connect(this, &QAbstractButton::pressed, this, &StyledButton::followPressedState);
    connect(this, &QAbstractButton::released, this, &StyledButton::followPressedState);
    applyStyle();
}

void StyledButton::setButtonStyle(const ButtonStyle& style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    applyStyle();
}

bool StyledButton::isPrimary() const {
    return std::holds_alternative<PrimaryButtonStyle>(style_);
}

double StyledButton::glowRadius() const {
    return glow_ ? glow_->blurRadius() : 0.0;
}

void StyledButton::applyStyle() {
    pressAnimation_->stop();
    animatingDown_ = isDown();
    progress_ = isPrimary() && isDown() ? 1.0 : 0.0;
    if (isPrimary()) {
        if (!glow_) {
            glow_ = new QGraphicsDropShadowEffect(this);
            QColor color = Theme::brand();
            color.setAlphaF(0.5f);
            glow_->setColor(color);
            glow_->setOffset(0, kGlowOffsetY);
            setGraphicsEffect(glow_);
        }
        glow_->setBlurRadius(kRestingGlow + (kPressedGlow - kRestingGlow) * progress_);
    } else if (glow_) {
        setGraphicsEffect(nullptr); // deletes the effect
        glow_ = nullptr;
    }
    setFont(buttonLook(style_, false).font);
    updateGeometry();
    update();
}

void StyledButton::followPressedState() {
    if (!isPrimary() || animatingDown_ == isDown()) {
        update();
        return;
    }
    animatingDown_ = isDown();
    pressAnimation_->stop();
    pressAnimation_->setStartValue(progress_);
    pressAnimation_->setEndValue(animatingDown_ ? 1.0 : 0.0);
    pressAnimation_->start();
}

void StyledButton::setProgress(double progress) {
    progress_ = progress;
    if (glow_) {
        glow_->setBlurRadius(kRestingGlow + (kPressedGlow - kRestingGlow) * progress_);
    }
    update();
}

QSize StyledButton::sizeHint() const {
    const ButtonLook look = buttonLook(style_, false);
    const LabelText label(text(), look.font, look.tabularDigits);
    double width = label.width();
    double height = label.height();
    if (!icon().isNull()) {
        width += iconSize().width() + (text().isEmpty() ? 0.0 : kIconSpacing);
        height = std::max(height, double(iconSize().height()));
    }
    const QMargins& pad = look.padding;
    return QSize(static_cast<int>(std::ceil(pad.left() + width + pad.right())),
                 static_cast<int>(std::ceil(pad.top() + height + pad.bottom())));
}

QSize StyledButton::minimumSizeHint() const {
    return sizeHint();
}

void StyledButton::paintEvent(QPaintEvent*) {
    // A button pressed or released without its signals (setDown) still animates.
    if (isPrimary() && animatingDown_ != isDown()) {
        followPressedState();
    }
    const ButtonLook look = buttonLook(style_, isDown());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(look.opacity * (isEnabled() ? 1.0 : disabledOpacity));

    const QRectF bounds = QRectF(rect());
    if (isPrimary()) {
        const double scale = 1.0 - (1.0 - kPressedScale) * progress_;
        painter.translate(bounds.center());
        painter.scale(scale, scale);
        painter.translate(-bounds.center());
    }

    const QPainterPath shape = capsule(bounds);
    if (look.gradientFill) {
        painter.fillPath(shape, Theme::gradient(bounds));
    } else {
        painter.fillPath(shape, look.fill);
    }
    if (look.outline.isValid()) {
        painter.strokePath(capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(look.outline, 1.0));
    }
    if (keyboardFocus_ && hasFocus()) {
        painter.strokePath(capsule(bounds.adjusted(1.5, 1.5, -1.5, -1.5)), QPen(Theme::sky(), 2.0));
    }

    const LabelText label(text(), look.font, look.tabularDigits);
    const bool hasIcon = !icon().isNull();
    const QSizeF iconBox = hasIcon ? QSizeF(iconSize()) : QSizeF();
    const double spacing = hasIcon && !text().isEmpty() ? kIconSpacing : 0.0;
    const double labelWidth = iconBox.width() + spacing + label.width();
    double x = bounds.center().x() - labelWidth / 2;
    if (hasIcon) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatioF(), mode);
        painter.drawPixmap(QRectF(QPointF(x, bounds.center().y() - iconBox.height() / 2), iconBox), pixmap,
                           QRectF(pixmap.rect()));
        x += iconBox.width() + spacing;
    }
    painter.setFont(look.font);
    painter.setPen(look.text);
    label.draw(painter, QPointF(x, bounds.center().y() - label.height() / 2));
}

bool StyledButton::hitButton(const QPoint& pos) const {
    return capsule(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void StyledButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void StyledButton::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    QPushButton::focusOutEvent(event);
}

} // namespace zelvo
