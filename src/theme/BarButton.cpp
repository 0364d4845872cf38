#include "theme/BarButton.h"

#include "theme/Icons.h"
#include "theme/Island.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace zelvo {

namespace {
constexpr int side = 36;
constexpr int symbolSize = 18;
constexpr double cornerRadius = 8;
} // namespace

BarButton::BarButton(const QString& symbol, const QString& help, bool on, std::function<void()> action,
                     QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), help_(help), on_(on), action_(std::move(action)) {
    setToolTip(help_);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
}

void BarButton::setSymbol(const QString& symbol) {
    if (symbol != symbol_) {
        symbol_ = symbol;
        update();
    }
}

void BarButton::setHelp(const QString& help) {
    if (help != help_) {
        help_ = help;
        setToolTip(help_);
        update();
    }
}

void BarButton::setOn(bool on) {
    if (on != on_) {
        on_ = on;
        update();
    }
}

std::optional<QString> BarButton::shortcutLetter(const QString& help) {
    static const QString control = QStringLiteral("Ctrl+");
    const qsizetype found = help.indexOf(control);
    const qsizetype key = found + control.size();
    if (found < 0 || key >= help.size()) {
        return std::nullopt;
    }
    // One user-perceived character, so an accented letter or a symbol pair stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, help);
    graphemes.setPosition(key);
    const qsizetype end = graphemes.toNextBoundary();
    return help.mid(key, (end < 0 ? help.size() : end) - key);
}

QSize BarButton::sizeHint() const { return {side, side}; }

void BarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, side, side);
    if (on_ || hover_) {
        QPainterPath background;
        background.addRoundedRect(square, cornerRadius, cornerRadius);
        painter.fillPath(background, on_ ? Island::active() : Island::hover());
    }
    const QColor& tint = on_ ? Island::activeText() : Island::text();
    const QPixmap glyph = Icons::pixmap(symbol_, tint, {symbolSize, symbolSize}, devicePixelRatioF());
    if (!glyph.isNull()) {
        painter.drawPixmap(QPointF((side - symbolSize) / 2.0, (side - symbolSize) / 2.0), glyph);
    }
    if (const auto letter = shortcutLetter(help_)) {
        QColor colour = on_ ? Island::activeText() : Island::muted();
        if (on_) {
            colour.setAlphaF(0.7f);
        }
        painter.setPen(colour);
        painter.setFont(Theme::systemFont(8, QFont::Medium));
        painter.drawText(square.adjusted(0, 0, -3, -1), Qt::AlignRight | Qt::AlignBottom, *letter);
    }
}

void BarButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BarButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace zelvo
