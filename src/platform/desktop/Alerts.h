#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QMessageBox;

namespace zelvo {

// Modal alerts and the notices that stay open while the teacher works. GUI thread only. Every text is shown as
// plain text, never as rich text or with mnemonics. Each alert and notice is shown through exec or show, which keep
// it above every other window of the program (and every ordinary window), whatever window has the focus.
class Alerts {
public:
    Alerts() = delete;

    // A question: the action first (marked destructive, the default button) and "Cancelar" second, which Escape
    // also chooses. True only when the action ends the alert.
    static bool confirm(const QString& title, const QString& message, const QString& action);
    // A failure message: a fixed title, the error's description as informative text and the one button
    // "Aceptar".
    static void showFailure(const QString& title, const QString& informative);
    // An alert with the buttons in the given order (the first one the default, the last one chosen by Escape);
    // the index of the button that ended it, -1 when none did.
    static int run(const QString& title, const QString& informative, const QStringList& buttons);

    // The alerts that the functions above run, built but not shown.
    static std::unique_ptr<QMessageBox> makeQuestion(const QString& title, const QString& message,
                                                     const QString& action);
    static std::unique_ptr<QMessageBox> makeAlert(const QString& title, const QString& informative,
                                                  const QStringList& buttons);

    // The object name of the button at the index in the order the caller gave.
    static QString buttonName(int index);

    static inline const QString cancelTitle = QStringLiteral("Cancelar");
    static inline const QString okTitle = QStringLiteral("Aceptar");

    // Shows a built alert in front and waits for it; the index of the button that ended it, -1 when none did.
    static int exec(QMessageBox& box);
    // Shows a built alert in front, not modal, and returns at once: a notice the teacher may leave open.
    static void show(QMessageBox& box);
};

} // namespace zelvo
