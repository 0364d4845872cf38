#include "app/StatusItem.h"

#include "settings/Format.h"
#include "theme/Icons.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace zelvo {

namespace {

// Without a tint the symbol is drawn light, for the dark panels that trays sit in.
const QColor untinted(0xE8, 0xE8, 0xE8);
constexpr QSize iconSize(22, 22);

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
    tray_->setIcon(Icons::icon(symbol_, tint_.value_or(untinted), iconSize));
    tray_->setToolTip(toolTip());
}

void StatusItem::popUpMenu() {
    if (menu_) {
        menu_->popup(QCursor::pos());
    }
}

} // namespace zelvo
