#include "theme/Wordmark.h"

#include "theme/LogoMark.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double kSpacing = 10.0;

const QString& firstRun() {
    static const QString text = QStringLiteral("Zelvo");
    return text;
}

const QString& secondRun() {
    static const QString text = QStringLiteral(" Studio");
    return text;
}

} // namespace

struct Wordmark::Layout {
    QFont firstFont;
    QFont secondFont;
    QRectF mark;
    QPointF baseline; // start of the first run
    double firstWidth = 0;
    QSizeF total;
};

Wordmark::Wordmark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_NoSystemBackground);
}

Wordmark::Layout Wordmark::layout() const {
    Layout result;
    result.firstFont = Theme::systemFont(size_, QFont::ExtraBold);
    result.secondFont = Theme::systemFont(size_, QFont::DemiBold);
    const QFontMetricsF first(result.firstFont);
    const QFontMetricsF second(result.secondFont);
    result.firstWidth = first.horizontalAdvance(firstRun());
    const double textWidth = result.firstWidth + second.horizontalAdvance(secondRun());
    const double ascent = std::max(first.ascent(), second.ascent());
    const double textHeight = ascent + std::max(first.descent(), second.descent());

    // The mark's chalk line and shadow reach past its frame: keep room for them above, below and
    // before the row. To the right they fall into the gap before the name, as drawn.
    const double mark = markSize();
    const QMarginsF out = LogoMark::overflow(mark);
    const double left = std::ceil(std::max(0.0, out.left()));
    const double rowHeight = std::max(mark, textHeight);
    const double vertical = std::ceil(std::max({0.0, out.top() - (rowHeight - mark) / 2,
                                                out.bottom() - (rowHeight - mark) / 2}));
    const double centerY = vertical + rowHeight / 2;
    result.mark = QRectF(left, centerY - mark / 2, mark, mark);
    const double textLeft = left + mark + kSpacing;
    result.baseline = QPointF(textLeft, centerY - textHeight / 2 + ascent);
    result.total = QSizeF(std::ceil(textLeft + textWidth), std::ceil(2 * vertical + rowHeight));
    return result;
}

QRectF Wordmark::markFrame() const {
    return layout().mark;
}

QSize Wordmark::sizeHint() const {
    return layout().total.toSize();
}

void Wordmark::paintEvent(QPaintEvent*) {
    const Layout l = layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    LogoMark::paint(painter, l.mark.topLeft(), markSize());
    painter.setFont(l.firstFont);
    painter.setPen(Theme::sand());
    painter.drawText(l.baseline, firstRun());
    painter.setFont(l.secondFont);
    painter.setPen(Theme::sky());
    painter.drawText(l.baseline + QPointF(l.firstWidth, 0), secondRun());
}

} // namespace zelvo
