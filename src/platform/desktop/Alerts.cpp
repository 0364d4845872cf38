#include "platform/desktop/Alerts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace zelvo {

namespace {

// A button title with its ampersands kept as text, not read as mnemonics.
QString literalButtonText(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

// The box's own button list is grouped by role; the name keeps the order in which the caller gave them.
QPushButton* addNumberedButton(QMessageBox& box, const QString& title, QMessageBox::ButtonRole role, int index) {
    QPushButton* button = box.addButton(literalButtonText(title), role);
    button->setObjectName(Alerts::buttonName(index));
    return button;
}

std::unique_ptr<QMessageBox> makeBox(const QString& title, const QString& informative) {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(informative);
    // The informative label follows its own text format; it must not read the description as markup either.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        // Without a width of its own the box shrinks to its button and wraps every other word.
        label->setMinimumWidth(320);
    }
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        box->setIconPixmap(icon.pixmap(64, 64));
    }
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

// Asks the window manager to keep the box above the ordinary windows (_NET_WM_STATE_ABOVE), so that the program's
// windows mapped or raised after it (the library and welcome windows at a launch) cannot cover it. Right before it
// shows: QMessageBox::setWindowModality gives the box the plain flags of a dialog again.
void keepInFront(QMessageBox& box) {
    if (!box.isVisible() && !box.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
}

} // namespace

std::unique_ptr<QMessageBox> Alerts::makeQuestion(const QString& title, const QString& message,
                                                  const QString& action) {
    auto box = makeBox(title, message);
    QPushButton* yes = addNumberedButton(*box, action, QMessageBox::DestructiveRole, 0);
    QPushButton* cancel = addNumberedButton(*box, cancelTitle, QMessageBox::RejectRole, 1);
    box->setDefaultButton(yes);
    box->setEscapeButton(cancel);
    return box;
}

std::unique_ptr<QMessageBox> Alerts::makeAlert(const QString& title, const QString& informative,
                                               const QStringList& buttons) {
    auto box = makeBox(title, informative);
    const QStringList titles = buttons.isEmpty() ? QStringList{okTitle} : buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (i == titles.size() - 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton* button = addNumberedButton(*box, titles[i], role, static_cast<int>(i));
        if (i == 0) {
            box->setDefaultButton(button);
        }
        if (i == titles.size() - 1) {
            box->setEscapeButton(button);
        }
    }
    return box;
}

bool Alerts::confirm(const QString& title, const QString& message, const QString& action) {
    auto box = makeQuestion(title, message, action);
    return exec(*box) == 0;
}

void Alerts::showFailure(const QString& title, const QString& informative) {
    auto box = makeAlert(title, informative, {okTitle});
    exec(*box);
}

int Alerts::run(const QString& title, const QString& informative, const QStringList& buttons) {
    auto box = makeAlert(title, informative, buttons);
    return exec(*box);
}

int Alerts::exec(QMessageBox& box) {
    keepInFront(box);
    // Once shown, the alert takes the focus from whatever program had it.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == nullptr) {
        return -1;
    }
    for (int i = 0; i < static_cast<int>(box.buttons().size()); ++i) {
        if (clicked->objectName() == buttonName(i)) {
            return i;
        }
    }
    return -1;
}

void Alerts::show(QMessageBox& box) {
    box.setWindowModality(Qt::NonModal);
    keepInFront(box);
    box.show();
    box.raise();
    box.activateWindow();
}

QString Alerts::buttonName(int index) { return QStringLiteral("alertButton%1").arg(index); }

} // namespace zelvo
