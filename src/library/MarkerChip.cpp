#include "library/MarkerChip.h"

#include "theme/Capsule.h"
#include "theme/Theme.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr int kMaxLines = 2;
// The corners of a two-line chip: those of a one-line one.
constexpr double kCornerRadius = 14;

ButtonLook chipLook(bool pressed) {
    return buttonLook(ChipStyle{false}, pressed);
}

int textWidth(int width) {
    const ButtonLook look = chipLook(false);
    return std::max(1, width - look.padding.left() - look.padding.right());
}

} // namespace

MarkerChip::MarkerChip(const QString& label, int width, QWidget* parent)
    : StyledButton(label, ChipStyle{false}, parent), width_(width), lines_(lines(label, width)) {
    setToolTip(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QStringList MarkerChip::lines(const QString& label, int width) {
    const QFont font = chipLook(false).font;
    const QFontMetricsF metrics(font);
    const double room = textWidth(width);
    QTextLayout layout(label, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList result;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        if (result.size() == kMaxLines - 1) {
            // The last line takes the rest of the label, cut when it does not fit.
            const QString rest = label.mid(line.textStart()).trimmed();
            result << metrics.elidedText(rest, Qt::ElideRight, room);
            break;
        }
        result << label.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

QSize MarkerChip::sizeHint() const {
    const ButtonLook look = chipLook(false);
    const QFontMetricsF metrics(look.font);
    const double height = metrics.height() + (std::max<qsizetype>(lines_.size(), 1) - 1) * metrics.lineSpacing();
    return {width_, static_cast<int>(std::ceil(look.padding.top() + height + look.padding.bottom()))};
}

QSize MarkerChip::minimumSizeHint() const {
    return sizeHint();
}

void MarkerChip::paintEvent(QPaintEvent*) {
    const ButtonLook look = chipLook(isDown());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(look.opacity * (isEnabled() ? 1.0 : disabledOpacity));

    const QRectF bounds = QRectF(rect());
    const auto shape = [](const QRectF& box) {
        QPainterPath path;
        const double radius = std::min(kCornerRadius, std::min(box.width(), box.height()) / 2);
        path.addRoundedRect(box, radius, radius);
        return path;
    };
    painter.fillPath(shape(bounds), look.fill);
    if (look.outline.isValid()) {
        painter.strokePath(shape(bounds.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(look.outline, 1.0));
    }
    if (keyboardFocus_ && hasFocus()) {
        painter.strokePath(shape(bounds.adjusted(1.5, 1.5, -1.5, -1.5)), QPen(Theme::sky(), 2.0));
    }
    painter.setFont(look.font);
    painter.setPen(look.text);
    const QFontMetricsF metrics(look.font);
    const double height = metrics.height() + (lines_.size() - 1) * metrics.lineSpacing();
    double y = bounds.center().y() - height / 2;
    for (const QString& line : lines_) {
        const QRectF box(bounds.left() + look.padding.left(), y, textWidth(width()), metrics.height());
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

void MarkerChip::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                     reason == Qt::ShortcutFocusReason;
    StyledButton::focusInEvent(event);
}

void MarkerChip::focusOutEvent(QFocusEvent* event) {
    keyboardFocus_ = false;
    StyledButton::focusOutEvent(event);
}

} // namespace zelvo
