#include "app/Shortcuts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(ShortcutsTest, HelpListsFifteenTabSeparatedLinesUnderThePreface) {
    const QString text = Shortcuts::informativeText();
    const QString preface = QStringLiteral(
        "\u2303 es la tecla Control (abajo a la izquierda del teclado). \u2303G funciona siempre; los demás, "
        "mientras grabas.\n\n");
    ASSERT_TRUE(text.startsWith(preface));
    EXPECT_FALSE(text.endsWith(u'\n'));
    const QStringList lines = text.mid(preface.size()).split(u'\n');
    const QStringList expected{
        "\u2303G\tEmpezar o terminar la grabación",
        "\u2303P\tPausar o reanudar",
        "\u2303M\tMarcador",
        "\u2303K\tMaterial de la clase",
        "\u2303T\tGuion (teleprompter): mostrar, empezar o pausar",
        "\u2303D\tDibujar sobre la pantalla",
        "\u2303B\tMostrar u ocultar la doduzez",
        "\u2303C\tCámara completa \u2194 burbuja",
        "\u23031 \u2026 \u23034\tVistas: pantalla y burbuja · solo yo · yo al lado · yo en columna",
        "\u2303Z\tZoom donde está el mouse / volver",
        "\u2303+  \u2303\u2212\tAcercar o alejar un paso",
        "\u2303A\tZoom a un área",
        "\u2303F\tFoco alrededor del mouse",
        "\u2303R\tGrabar solo una zona",
        "Alt + rueda\tZoom continuo con la rueda o el trackpad",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ShortcutsTest, AlertHasItsTitleOneButtonAndPlainText) {
    const auto alert = Shortcuts::makeAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Atajos de Zelvo Studio"));
    EXPECT_EQ(alert->informativeText(), Shortcuts::informativeText());
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("Listo"));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    const auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace zelvo
