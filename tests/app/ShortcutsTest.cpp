#include "app/Shortcuts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(ShortcutsTest, HelpListsFifteenTabSeparatedLinesUnderThePreface) {
    const QString text = Shortcuts::informativeText();
    const QString preface = QStringLiteral(
        "Ctrl es la tecla Control (abajo a la izquierda del teclado). Ctrl+G funciona siempre; los demás, "
        "mientras grabas.\n\n");
    ASSERT_TRUE(text.startsWith(preface));
    EXPECT_FALSE(text.endsWith(u'\n'));
    const QStringList lines = text.mid(preface.size()).split(u'\n');
    const QStringList expected{
        "Ctrl+G\tEmpezar o terminar la grabación",
        "Ctrl+P\tPausar o reanudar",
        "Ctrl+M\tMarcador",
        "Ctrl+K\tMaterial de la clase",
        "Ctrl+T\tGuion (teleprompter): mostrar, empezar o pausar",
        "Ctrl+D\tDibujar sobre la pantalla",
        "Ctrl+B\tMostrar u ocultar la doduzez",
        "Ctrl+C\tCámara completa \u2194 burbuja",
        "Ctrl+1 \u2026 Ctrl+4\tVistas: pantalla y burbuja · solo yo · yo al lado · yo en columna",
        "Ctrl+Z\tZoom donde está el mouse / volver",
        "Ctrl++  Ctrl+\u2212\tAcercar o alejar un paso",
        "Ctrl+A\tZoom a un área",
        "Ctrl+F\tFoco alrededor del mouse",
        "Ctrl+R\tGrabar solo una zona",
        "Alt + rueda\tZoom continuo con la rueda o el trackpad",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ShortcutsTest, AlertHasItsTitleOneButtonAndPlainText) {
    const auto alert = Shortcuts::makeAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Atajos de Zelvo Studio"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("Listo"));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    const auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::RichText);
}

// Keys of every length line their descriptions up in one column: the list is shown as a table whose cells
// read exactly the entries.
TEST(ShortcutsTest, AlertShowsTheListAsOneTableOfKeysAndDescriptions) {
    const auto alert = Shortcuts::makeAlert();
    QTextDocument document;
    document.setHtml(alert->informativeText());
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        table = table ? table : qobject_cast<QTextTable*>(frame);
    }
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 15);
    ASSERT_EQ(table->columns(), 2);
    const auto cellText = [&](int row, int column) {
        const QTextTableCell cell = table->cellAt(row, column);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    for (int row = 0; row < 15; ++row) {
        EXPECT_EQ(cellText(row, 0), Shortcuts::list()[row].key);
        EXPECT_EQ(cellText(row, 1), Shortcuts::list()[row].description);
    }
    EXPECT_TRUE(document.toPlainText().startsWith(QStringLiteral("Ctrl es la tecla Control")));
}

} // namespace
} // namespace zelvo
