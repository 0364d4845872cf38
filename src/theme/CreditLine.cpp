#include "theme/CreditLine.h"

#include "theme/Credit.h"
#include "theme/Theme.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace zelvo {

namespace {

constexpr double kFontSize = 12;
constexpr int kSpacing = 6;

QLabel* plainLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Theme::systemFont(kFontSize));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Link text in the light mint; the hand cursor and keyboard focus tell it apart from the rest.
class LinkText : public QAbstractButton {
public:
    LinkText(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setFont(Theme::systemFont(kFontSize));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
                     static_cast<int>(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont shown = font();
        shown.setUnderline(hasFocus());
        painter.setFont(shown);
        painter.setPen(Theme::sky());
        painter.drawText(QPointF(0, QFontMetricsF(font()).ascent()), text());
    }
};

} // namespace

CreditLine::CreditLine(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(plainLabel(Credit::text(), Theme::muted(), this), 0, Qt::AlignVCenter);
    QColor dot = Theme::muted();
    dot.setAlphaF(0.6f);
    row->addWidget(plainLabel(QStringLiteral("·"), dot, this), 0, Qt::AlignVCenter);
    link_ = new LinkText(Credit::site(), this);
    row->addWidget(link_, 0, Qt::AlignVCenter);
    connect(link_, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(Credit::url()); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace zelvo
