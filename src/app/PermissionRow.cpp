#include "app/PermissionRow.h"

#include "app/AppSymbols.h"
#include "app/PlainLabel.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr double cornerRadius = 14;
constexpr int padding = 12;
constexpr int spacing = 14;
constexpr int iconFrame = 36;

// The row's symbol, centred on a filled circle.
class SymbolDisc : public QWidget {
public:
    SymbolDisc(const QString& icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(iconFrame, iconFrame);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface2());
        painter.drawEllipse(rect());
        const QSize glyph(20, 20);
        const QPixmap symbol = AppSymbols::pixmap(icon_, Theme::sky(), glyph, devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - glyph.width()) / 2.0, (height() - glyph.height()) / 2.0), symbol);
    }

private:
    QString icon_;
};

QWidget* readyLabel(QWidget* parent) {
    auto* ready = new QWidget(parent);
    auto* row = new QHBoxLayout(ready);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    const QFont font = Theme::systemFont(13, QFont::DemiBold);
    auto* mark = new QLabel(ready);
    mark->setPixmap(AppSymbols::pixmap(QStringLiteral("checkmark.circle.fill"), Theme::skyBright(), QSize(15, 15),
                                       parent->devicePixelRatioF()));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    row->addWidget(plainLabel(QStringLiteral("Listo"), font, Theme::skyBright(), ready), 0, Qt::AlignVCenter);
    return ready;
}

} // namespace

PermissionRow::PermissionRow(const QString& icon, const QString& title, const QString& detail,
                             PermissionState state, std::function<void()> action, QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);
    row->addWidget(new SymbolDisc(icon, this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(plainLabel(title, Theme::systemFont(14, QFont::DemiBold), Theme::sand(), this));
    detail_ = plainLabel(detail, Theme::systemFont(12), Theme::muted(), this);
    detail_->setWordWrap(true);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    ready_ = readyLabel(this);
    openSettings_ = new StyledButton(QStringLiteral("Abrir Ajustes"), GhostButtonStyle{.danger = false}, this);
    allow_ = new StyledButton(QStringLiteral("Permitir"), GhostButtonStyle{.danger = false}, this);
    for (QWidget* control : {ready_, static_cast<QWidget*>(openSettings_), static_cast<QWidget*>(allow_)}) {
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
    connect(openSettings_, &QAbstractButton::clicked, this, [action] { action(); });
    connect(allow_, &QAbstractButton::clicked, this, [action] { action(); });
    setState(state);
}

void PermissionRow::setState(PermissionState state) {
    state_ = state;
    ready_->setVisible(state == PermissionState::granted);
    openSettings_->setVisible(state == PermissionState::denied);
    allow_->setVisible(state == PermissionState::unknown);
}

QString PermissionRow::detail() const { return detail_->text(); }

void PermissionRow::setDetail(const QString& detail) { detail_->setText(detail); }

QAbstractButton* PermissionRow::button() const {
    switch (state_) {
    case PermissionState::denied:
        return openSettings_;
    case PermissionState::unknown:
        return allow_;
    case PermissionState::granted:
        break;
    }
    return nullptr;
}

bool PermissionRow::showsReady() const { return !ready_->isHidden(); }

void PermissionRow::paintEvent(QPaintEvent*) { Theme::paintPanel(*this, cornerRadius); }

} // namespace zelvo
