#include "theme/ModePicker.h"

#include "settings/Prefs.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelvo {

namespace {

constexpr int kTileHeight = 60;
constexpr double kCornerRadius = 12;
constexpr int kIconSize = 17;
constexpr int kIconTitleSpacing = 6;
constexpr double kTitleSize = 11;
constexpr double kMinimumScale = 0.75;
constexpr int kTitleMargin = 6;
constexpr int kSpacing = 8;

} // namespace

ModeTile::ModeTile(RecordMode mode, QWidget* parent) : QAbstractButton(parent), mode_(mode) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kTileHeight);
    setToolTip(title(mode));
    setAccessibleName(title(mode));
}

void ModeTile::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

QColor ModeTile::textColor() const {
    return selected_ ? QColor(Qt::white) : Theme::muted();
}

QColor ModeTile::fillColor() const {
    return selected_ ? Theme::surface2() : Theme::surface();
}

double ModeTile::outlineWidth() const {
    return selected_ ? 1.5 : 1.0;
}

double ModeTile::titleSize() const {
    // Shrinks in quarter points until the title fits, since hinted text does not scale linearly.
    const double available = width() - 2 * kTitleMargin;
    for (double size = kTitleSize; size > kTitleSize * kMinimumScale; size -= 0.25) {
        if (QFontMetricsF(titleFont(size)).horizontalAdvance(title(mode_)) <= available) {
            return size;
        }
    }
    return kTitleSize * kMinimumScale;
}

QFont ModeTile::titleFont(double size) const {
    QFont font = Theme::systemFont(kTitleSize, QFont::DemiBold);
    font.setPointSizeF(size * 72.0 / logicalDpiY());
    return font;
}

QSize ModeTile::sizeHint() const {
    return QSize(110, kTileHeight);
}

QSize ModeTile::minimumSizeHint() const {
    return QSize(40, kTileHeight);
}

void ModeTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const double inset = outlineWidth() / 2;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, kCornerRadius, kCornerRadius);
    painter.fillPath(path, fillColor());
    if (selected_) {
        painter.setPen(QPen(QBrush(Theme::gradient(shape)), outlineWidth()));
    } else {
        painter.setPen(QPen(Theme::border(), outlineWidth()));
    }
    painter.drawPath(path);

    const QFont font = titleFont(titleSize());
    const QFontMetricsF metrics(font);
    const double block = kIconSize + kIconTitleSpacing + metrics.height();
    const double top = (height() - block) / 2;

    const QPixmap icon =
        Icons::pixmap(symbol(mode_), textColor(), QSize(kIconSize, kIconSize), devicePixelRatioF());
    if (!icon.isNull()) {
        painter.drawPixmap(QRectF((width() - kIconSize) / 2.0, top, kIconSize, kIconSize), icon, QRectF(icon.rect()));
    }
    painter.setFont(font);
    painter.setPen(textColor());
    const QRectF titleRect(kTitleMargin, top + kIconSize + kIconTitleSpacing, width() - 2 * kTitleMargin,
                           metrics.height());
    const QString text = metrics.elidedText(title(mode_), Qt::ElideRight, titleRect.width());
    painter.drawText(titleRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

ModePicker::ModePicker(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    const auto modes = allCases<RecordMode>();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const RecordMode mode = modes[i];
        auto* tile = new ModeTile(mode, this);
        tiles_[i] = tile;
        row->addWidget(tile, 1, Qt::AlignVCenter);
        connect(tile, &QAbstractButton::clicked, this, [this, mode] { prefs_.mode = mode; });
    }
    prefs_.mode.observe(this, [this](const RecordMode&) { refresh(); });
    refresh();
}

ModeTile* ModePicker::tile(RecordMode mode) const {
    return tiles_[static_cast<std::size_t>(mode)];
}

void ModePicker::refresh() {
    for (ModeTile* tile : tiles_) {
        tile->setSelected(tile->mode() == prefs_.mode.get());
    }
}

} // namespace zelvo
