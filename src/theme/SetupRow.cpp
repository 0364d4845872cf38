#include "theme/SetupRow.h"

#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zelvo {

namespace {

constexpr int kIconWidth = 16;
constexpr int kIconSize = 13;
constexpr int kTitleSpacing = 7;
constexpr double kTitleSize = 12.5;

} // namespace

SetupRow::SetupRow(const QString& title, const std::optional<QString>& symbol, QWidget* control,
                   QWidget* parent)
    : QWidget(parent), symbol_(symbol), titleLabel_(new QLabel(title)), control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    auto* column = new QWidget();
    column->setFixedWidth(titleWidth);
    auto* columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(kTitleSpacing);
    if (symbol_) {
        auto* icon = new QLabel();
        icon->setFixedWidth(kIconWidth);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(Icons::pixmap(*symbol_, Theme::muted(), QSize(kIconSize, kIconSize), devicePixelRatioF()));
        columnLayout->addWidget(icon, 0, Qt::AlignVCenter);
    }
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setWordWrap(true);
    titleLabel_->setFont(Theme::systemFont(kTitleSize));
    QColor titleColor = Theme::sand();
    titleColor.setAlphaF(0.9F);
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, titleColor);
    titleLabel_->setPalette(palette);
    columnLayout->addWidget(titleLabel_, 1, Qt::AlignVCenter);
    row->addWidget(column, 0, Qt::AlignVCenter);

    if (control_ != nullptr) {
        control_->setParent(this);
        row->addWidget(control_, 1, Qt::AlignVCenter);
    } else {
        row->addStretch(1);
    }
}

QString SetupRow::title() const {
    return titleLabel_->text();
}

} // namespace zelvo
