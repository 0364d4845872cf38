#pragma once

#include <QMenu>

class QAbstractButton;
class QAction;
class QDialog;
class QMessageBox;

namespace zelvo {

// A pop-up menu drawn in the theme: a rounded dark panel, the item under the pointer on a mint wash,
// hairline separators, and destructive items (moving to the trash) in the recording red. Lives on the
// GUI thread.
class ThemedMenu : public QMenu {
    Q_OBJECT
public:
    explicit ThemedMenu(QWidget* parent = nullptr);

    // Marks an item as destructive: drawn in red, highlighted in red.
    static void markDestructive(QAction* action);
    static bool isDestructive(const QAction* action);

    // The colours that the menu draws an item with.
    static QColor textColor(const QAction* action);
    // The menu's ground, and the wash under the item the pointer is on.
    static QColor panelFill();
    static QColor itemWash(bool destructive);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Dialogs in the theme: the surface colours and the brand accent instead of the toolkit's blue,
// with the destructive button (QDialogButtonBox / QMessageBox DestructiveRole) drawn in red.
namespace ThemedDialog {
void apply(QDialog& dialog);
// A destructive button reads in red; as the dialog's default button it is a red capsule with white text.
void markDestructive(QAbstractButton& button);
bool isDestructive(const QWidget* button);
} // namespace ThemedDialog

} // namespace zelvo
