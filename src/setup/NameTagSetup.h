#pragma once

#include <QWidget>

class QLineEdit;

namespace zelvo {

class Prefs;
class SetupToggle;

// The name tag rows: a switch for the presenter's name under the camera bubble and, while it is on, the
// name and the role or topic. Every change, each keystroke included, has the bubble re-read its look.
// GUI thread.
class NameTagSetup : public QWidget {
    Q_OBJECT
public:
    explicit NameTagSetup(Prefs& prefs, QWidget* parent = nullptr);

    SetupToggle* toggle() const { return toggle_; }
    QWidget* fields() const { return fields_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* roleField() const { return role_; }

private:
    void refresh();

    Prefs& prefs_;
    SetupToggle* toggle_;
    QWidget* fields_;
    QLineEdit* name_;
    QLineEdit* role_;
};

} // namespace zelvo
