#include "presenter/ScriptEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <vector>

using namespace zelvo;

namespace {

QString paragraphOf(qsizetype characters) {
    QString text;
    while (text.size() < characters) {
        text += QStringLiteral("Hoy vemos fracciones equivalentes, año tras año. ");
    }
    text.truncate(characters);
    return text;
}

// The longest block the editor lays out.
qsizetype longestBlock(const QTextDocument& document) {
    qsizetype longest = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        longest = std::max<qsizetype>(longest, block.length() - 1);
    }
    return longest;
}

void press(ScriptEditor& editor, Qt::Key key, const QString& text = QString()) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&editor, &event);
}

void placeCursor(ScriptEditor& editor, int position) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

} // namespace

TEST(ScriptEditorTest, LongParagraphsAreCutAfterASpaceOrWhereNoneIsNear) {
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        QString paragraph;
        std::vector<qsizetype> cuts;
    };
    const std::vector<Case> cases{
        {"fits", QStringLiteral("0123456789"), {}},
        {"after the last space in the piece's second half", QStringLiteral("abcd efg hijk lmno pqrstu"), {9, 19}},
        {"a space only in the first half is too early", QStringLiteral("ab cdefghijklmnop"), {10}},
        {"no space at all", QStringLiteral("abcdefghijklmnopqrstuvw"), {10, 20}},
        {"never between the halves of a pair", QStringLiteral("abcdefghi") + emoji + QStringLiteral("xyz"), {9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptEditor::pieceCuts(c.paragraph, 10), c.cuts) << c.name;
    }
}

TEST(ScriptEditorTest, ShowsEveryScriptWholeAndLaysOutNoBlockLongerThanAPiece) {
    const QString emoji = QStringLiteral("\U0001F600");
    const std::vector<QString> scripts{
        QString(),
        QStringLiteral("Hola, clase.\nLínea dos\n\nCon espacio\u00A0duro\r\ny fin\rde verdad\u2028aquí"),
        paragraphOf(1'000'000),
        QString(1'000'000, QLatin1Char('a')),
        QString(ScriptEditor::maxPiece - 1, QLatin1Char('b')) + emoji + QString(30, QLatin1Char('b')),
        QStringLiteral("Primera línea\n") + paragraphOf(20'000) + QStringLiteral("\nÚltima\n"),
    };
    for (const QString& script : scripts) {
        ScriptEditor editor;
        editor.setScript(script);
        // What a plain editor gives back for the same text: line endings and spaces as it writes them.
        QPlainTextEdit plain;
        plain.setPlainText(script);
        EXPECT_EQ(editor.script(), plain.toPlainText()) << script.left(40).toStdString();
        EXPECT_LE(longestBlock(*editor.document()), ScriptEditor::maxPiece);
        EXPECT_FALSE(editor.document()->isUndoAvailable());
        EXPECT_EQ(editor.textCursor().position(), 0);
    }
}

TEST(ScriptEditorTest, TypingInsideALongParagraphEditsOnlyTheScript) {
    const QString script = paragraphOf(30'000);
    ScriptEditor editor;
    editor.setScript(script);
    const int pieces = editor.blockCount();
    ASSERT_GT(pieces, 3);
    const auto scriptOffset = [&editor](int position) { return editor.scriptBetween(0, position).size(); };

    // Backspace at the start of a piece joins it to the one before; the next one takes a character.
    placeCursor(editor, editor.document()->findBlockByNumber(2).position());
    press(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.script(), script);
    EXPECT_EQ(editor.blockCount(), pieces - 1);
    const qsizetype taken = scriptOffset(editor.textCursor().position()) - 1;
    press(editor, Qt::Key_Backspace);
    QString edited = script;
    edited.remove(taken, 1);
    EXPECT_EQ(editor.script(), edited);

    // A new line inside a piece is the one line break in the script; what follows is typed after it.
    placeCursor(editor, editor.textCursor().position() + 5);
    const qsizetype lineEnd = scriptOffset(editor.textCursor().position());
    press(editor, Qt::Key_Return);
    press(editor, Qt::Key_X, QStringLiteral("x"));
    edited.insert(lineEnd, QStringLiteral("\nx"));
    EXPECT_EQ(editor.script(), edited);

    // Deleting a selection across two pieces removes just the characters in it.
    const int between = editor.document()->findBlockByNumber(3).position();
    QTextCursor span(editor.document());
    span.setPosition(between - 3);
    span.setPosition(between + 3, QTextCursor::KeepAnchor);
    EXPECT_EQ(editor.scriptBetween(span.selectionStart(), span.selectionEnd()).size(), 5);
    const qsizetype spanStart = scriptOffset(span.selectionStart());
    span.removeSelectedText();
    edited.remove(spanStart, 5);
    EXPECT_EQ(editor.script(), edited);

    // Undo and redo restore the pieces' marks with their text.
    while (editor.document()->isUndoAvailable()) {
        editor.undo();
    }
    EXPECT_EQ(editor.script(), script);
    while (editor.document()->isRedoAvailable()) {
        editor.redo();
    }
    EXPECT_EQ(editor.script(), edited);
}

TEST(ScriptEditorTest, CopyAndPasteCarryTheScriptsOwnText) {
    const QString script = paragraphOf(12'000);
    ScriptEditor editor;
    editor.setScript(script);
    ASSERT_GT(editor.blockCount(), 1);

    editor.selectAll();
    editor.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), script);

    // A million characters without a line break pasted at the end land in pieces, joined in the script.
    const QString pasted = QString(1'000'000, QLatin1Char('z'));
    QApplication::clipboard()->setText(QStringLiteral("\n") + pasted);
    editor.moveCursor(QTextCursor::End);
    editor.paste();
    EXPECT_EQ(editor.script(), script + QLatin1Char('\n') + pasted);
    EXPECT_LE(longestBlock(*editor.document()), ScriptEditor::maxPiece);
    editor.undo();
    EXPECT_EQ(editor.script(), script);
}
