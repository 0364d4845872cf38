#include "app/StatusItem.h"

#include "settings/Format.h"
#include "theme/Icons.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace zelvo {

namespace {

// Without a tint the symbol is drawn light; a dark outline keeps it readable on light panels too.
const QColor untinted(0xE8, 0xE8, 0xE8);
const QColor outline(0x10, 0x12, 0x16, 0xD0);
constexpr QSize iconSize(22, 22);

QIcon outlinedIcon(const QString& symbol, const QColor& tint) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        constexpr int border = 1; // in points, around a symbol shrunk to leave room for it
        const QSize inner = iconSize - QSize(2 * border, 2 * border);
        const QPixmap dark = Icons::pixmap(symbol, outline, inner, ratio);
        const QPixmap light = Icons::pixmap(symbol, tint, inner, ratio);
        QPixmap canvas(iconSize * ratio);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        for (int dx = -border; dx <= border; ++dx) {
            for (int dy = -border; dy <= border; ++dy) {
                painter.drawPixmap(QPointF(border + dx, border + dy), dark);
            }
        }
        painter.drawPixmap(QPointF(border, border), light);
        painter.end();
        icon.addPixmap(canvas);
    }
    return icon;
}

} // namespace

StatusItem::StatusItem(MenuCommands commands, QObject* parent)
    : QObject(parent), commands_(std::move(commands)), tray_(new QSystemTrayIcon(this)) {
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            popUpMenu();
        }
    });
    showButton(RecorderController::State::idle, 0); // the menu comes with the recorder's first delivery
    tray_->show();
}

StatusItem::~StatusItem() {
    tray_->setContextMenu(nullptr);
}

QColor StatusItem::red() { return QColor(0xFF, 0x3B, 0x30); }

QColor StatusItem::orange() { return QColor(0xFF, 0x95, 0x00); }

QString StatusItem::toolTip() const { return accessibleName_ + title_; }

void StatusItem::update(RecorderController::State state, double elapsed) {
    showButton(state, elapsed);
    if (menuState_ == state) {
        return;
    }
    menuState_ = state;
    auto menu = AppMenus::makeStatusMenu(state, commands_);
    menu->setObjectName(QStringLiteral("menuEstado"));
    tray_->setContextMenu(menu.get());
    if (menu_) {
        menu_.release()->deleteLater(); // it may be the menu whose item is running right now
    }
    menu_ = std::move(menu);
}

void StatusItem::showButton(RecorderController::State state, double elapsed) {
    if (AppMenus::isActive(state)) {
        const bool paused = state == RecorderController::State::paused;
        symbol_ = paused ? QStringLiteral("pause.circle.fill") : QStringLiteral("record.circle.fill");
        tint_ = paused ? orange() : red();
        title_ = QLatin1Char(' ') + Format::duration(elapsed);
        accessibleName_ = QStringLiteral("Grabando");
    } else {
        symbol_ = QStringLiteral("record.circle");
        tint_.reset();
        title_.clear();
        accessibleName_ = QStringLiteral("Zelvo Studio");
    }
    tray_->setIcon(outlinedIcon(symbol_, tint_.value_or(untinted)));
    tray_->setToolTip(toolTip());
}

void StatusItem::popUpMenu() {
    if (menu_) {
        menu_->popup(QCursor::pos());
    }
}

} // namespace zelvo
