#pragma once

#include "app/Permissions.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace zelvo {

// One permission of the welcome window: its symbol, title and one-line explanation, and on the right
// "Listo" when access is granted, else the button that helps ("Permitir" or "Abrir Ajustes"), which
// runs the row's action. Lives on the GUI thread.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& icon, const QString& title, const QString& detail, PermissionState state,
                  std::function<void()> action, QWidget* parent = nullptr);

    PermissionState state() const { return state_; }
    void setState(PermissionState state);
    QString detail() const;
    void setDetail(const QString& detail);

    // The button shown for the current state; null while access is granted.
    QAbstractButton* button() const;
    // Whether "Listo" is shown.
    bool showsReady() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PermissionState state_;
    QLabel* detail_;
    QWidget* ready_;
    QAbstractButton* openSettings_;
    QAbstractButton* allow_;
};

} // namespace zelvo
