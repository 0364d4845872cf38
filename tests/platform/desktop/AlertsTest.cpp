#include "platform/desktop/Alerts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace zelvo {

namespace {

QPushButton* button(QMessageBox& box, int index) { return box.findChild<QPushButton*>(Alerts::buttonName(index)); }

// Runs once the next modal alert is up.
void whenAlertShows(std::function<void(QMessageBox&)> act) {
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(*box);
    });
}

} // namespace

TEST(AlertsTest, QuestionHasTheDestructiveActionFirstAndCancelSecond) {
    const auto box = Alerts::makeQuestion(QStringLiteral("Antes de grabar"), QStringLiteral("<b>Queda</b> poco"),
                                          QStringLiteral("Grabar & salir"));
    ASSERT_EQ(box->buttons().size(), 2);
    QPushButton* action = button(*box, 0);
    QPushButton* cancel = button(*box, 1);
    ASSERT_TRUE(action && cancel);
    EXPECT_EQ(action->text(), QStringLiteral("Grabar && salir")); // an ampersand, not a mnemonic
    EXPECT_EQ(box->buttonRole(action), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->defaultButton(), action);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton(), cancel);

    EXPECT_EQ(box->text(), QStringLiteral("Antes de grabar"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->text(), QStringLiteral("<b>Queda</b> poco"));
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
}

TEST(AlertsTest, OnlyTheFirstButtonCountsAsYes) {
    whenAlertShows([](QMessageBox& box) { button(box, 0)->click(); });
    EXPECT_TRUE(Alerts::confirm(QStringLiteral("¿Descartar?"), QStringLiteral("Se borra."), QStringLiteral("Descartar")));

    whenAlertShows([](QMessageBox& box) { button(box, 1)->click(); });
    EXPECT_FALSE(Alerts::confirm(QStringLiteral("¿Descartar?"), QStringLiteral("Se borra."), QStringLiteral("Descartar")));

    whenAlertShows([](QMessageBox& box) { box.reject(); }); // Escape or the window closed
    EXPECT_FALSE(Alerts::confirm(QStringLiteral("¿Descartar?"), QStringLiteral("Se borra."), QStringLiteral("Descartar")));
}

TEST(AlertsTest, AlertReportsTheButtonInTheCallersOrder) {
    const QStringList titles = {QStringLiteral("Abrir Ajustes"), QStringLiteral("Ahora no")};
    whenAlertShows([](QMessageBox& box) { button(box, 1)->click(); });
    EXPECT_EQ(Alerts::run(QStringLiteral("Permite la grabación de pantalla"), QStringLiteral("Actívala."), titles), 1);
    whenAlertShows([](QMessageBox& box) { button(box, 0)->click(); });
    EXPECT_EQ(Alerts::run(QStringLiteral("Permite la grabación de pantalla"), QStringLiteral("Actívala."), titles), 0);

    const auto box = Alerts::makeAlert(QStringLiteral("Atajos"), QStringLiteral("Ctrl+G\tEmpezar"), {QStringLiteral("Listo")});
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->defaultButton(), button(*box, 0));
    EXPECT_EQ(box->escapeButton(), button(*box, 0));
}

TEST(AlertsTest, FailureMessageHasOneAcceptButton) {
    QString informative;
    QStringList buttons;
    whenAlertShows([&](QMessageBox& box) {
        informative = box.informativeText();
        for (auto* b : box.buttons()) {
            buttons << b->text();
        }
        button(box, 0)->click();
    });
    Alerts::showFailure(QStringLiteral("No se pudo empezar a grabar"), QStringLiteral("No se encontró la pantalla."));
    EXPECT_EQ(informative, QStringLiteral("No se encontró la pantalla."));
    EXPECT_EQ(buttons, QStringList{QStringLiteral("Aceptar")});
}

} // namespace zelvo
