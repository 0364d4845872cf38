#pragma once

#include "app/AppMenus.h"
#include "recording/RecorderController.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace zelvo {

// The status item: a tray icon that shows the recording state at a glance, with the recorded time in
// its tooltip and the status menu on a click. Where no tray host runs it is simply not seen; the rest
// of the program does not depend on it. Lives on the GUI thread.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(MenuCommands commands, QObject* parent = nullptr);
    ~StatusItem() override;

    // Shows the state and the recorded seconds; the menu is rebuilt only when the state differs from
    // the one it was last built for.
    void update(RecorderController::State state, double elapsed);

    // What the item shows now.
    const QString& symbol() const { return symbol_; }
    std::optional<QColor> tint() const { return tint_; }
    // A blank and the time while recording or paused, else empty.
    const QString& title() const { return title_; }
    const QString& accessibleName() const { return accessibleName_; }
    QString toolTip() const;
    QMenu* menu() const { return menu_.get(); }
    std::optional<RecorderController::State> menuState() const { return menuState_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // Opens the menu at the pointer, as a click on the item does.
    void popUpMenu();

    static QColor red();
    static QColor orange();

private:
    void showButton(RecorderController::State state, double elapsed);

    MenuCommands commands_;
    QSystemTrayIcon* tray_;
    std::unique_ptr<QMenu> menu_;
    std::optional<RecorderController::State> menuState_;
    QString symbol_;
    std::optional<QColor> tint_;
    QString title_;
    QString accessibleName_;
};

} // namespace zelvo
