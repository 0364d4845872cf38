#pragma once

#include <QAbstractButton>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace zelvo {

class SettingsProfiles;

// The capsule in the set-up panel's header that applies, saves and deletes settings profiles. Its label
// names the current profile ("Perfiles" when there is none); its menu is built anew from the store each
// time it opens. Saving asks for a name in a small dialog, pre-filled with the current profile's name;
// a profile the settings have no room for is not saved, and the dialog stays open saying why. GUI thread.
class ProfilesMenu : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProfilesMenu(SettingsProfiles& profiles, QWidget* parent = nullptr);

    // The label's text.
    QString labelText() const;
    // Fills menu with the items for the store as it is now.
    void buildMenu(QMenu* menu);

    // The save dialog ("Guardar configuración"); opening it sets the name field to the current profile's name.
    void openSaveDialog();
    bool isNaming() const { return naming_; }
    QDialog* saveDialog() const { return dialog_; }
    QLineEdit* nameField() const { return nameField_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // Under the name field, shown when "Guardar" could not save.
    QLabel* failureNote() const { return failureNote_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showMenu();
    void makeDialog();
    void saveNamed();

    SettingsProfiles& profiles_;
    bool naming_ = false;
    QDialog* dialog_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLabel* failureNote_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

} // namespace zelvo
