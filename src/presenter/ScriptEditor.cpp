#include "presenter/ScriptEditor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace zelvo {

namespace {

// The mark of a block that continues the paragraph of the block before it.
constexpr int continuesMark = QTextFormat::UserProperty + 1;

bool continuesParagraph(const QTextBlock& block) { return block.blockFormat().boolProperty(continuesMark); }

// The characters a text cursor turns into a block break when it inserts text.
bool endsLine(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

// The characters QTextDocument::toPlainText() writes differently from how it holds them.
void asPlainText(QString& text) {
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
        case 0xfdd0:
        case 0xfdd1:
            c = u'\n';
            break;
        case QChar::Nbsp:
            c = u' ';
            break;
        default:
            break;
        }
    }
}

} // namespace

ScriptEditor::ScriptEditor(QWidget* parent) : QPlainTextEdit(parent) {}

std::vector<qsizetype> ScriptEditor::pieceCuts(QStringView paragraph, qsizetype maxPiece) {
    std::vector<qsizetype> cuts;
    qsizetype start = 0;
    while (paragraph.size() - start > maxPiece) {
        qsizetype cut = start + maxPiece;
        qsizetype afterSpace = cut;
        while (afterSpace > start + maxPiece / 2 && !paragraph[afterSpace - 1].isSpace()) {
            --afterSpace;
        }
        if (afterSpace > start + maxPiece / 2) {
            cut = afterSpace;
        } else if (paragraph[cut - 1].isHighSurrogate() && paragraph[cut].isLowSurrogate() && cut - 1 > start) {
            --cut;
        }
        cuts.push_back(cut);
        start = cut;
    }
    return cuts;
}

void ScriptEditor::insertScript(QTextCursor& cursor, QStringView text) {
    QTextBlockFormat lineStart = cursor.blockFormat();
    lineStart.clearProperty(continuesMark);
    QTextBlockFormat continuation = lineStart;
    continuation.setProperty(continuesMark, true);

    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !endsLine(text[i])) {
            continue;
        }
        const QStringView line = text.sliced(start, i - start);
        if (start > 0) {
            cursor.insertBlock(lineStart);
        }
        qsizetype pieceStart = 0;
        for (const qsizetype cut : pieceCuts(line)) {
            cursor.insertText(line.sliced(pieceStart, cut - pieceStart).toString());
            cursor.insertBlock(continuation);
            pieceStart = cut;
        }
        cursor.insertText(line.sliced(pieceStart).toString());
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
}

void ScriptEditor::setScript(const QString& script) {
    // Nobody hears of the text on its way in, the emptied editor least of all.
    const QSignalBlocker quiet(this);
    setPlainText(QString());
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    insertScript(cursor, script);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    moveCursor(QTextCursor::Start);
}

QString ScriptEditor::script() const { return scriptBetween(0, document()->characterCount() - 1); }

QString ScriptEditor::scriptBetween(int from, int to) const {
    QString text;
    text.reserve(std::max(to - from, 0));
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && !continuesParagraph(block)) {
            text += u'\n';
        }
        const int start = std::max(from, block.position());
        const int end = std::min(to, block.position() + block.length() - 1);
        text += QStringView(block.text()).sliced(start - block.position(), std::max(end - start, 0));
    }
    asPlainText(text);
    return text;
}

void ScriptEditor::keyPressEvent(QKeyEvent* event) {
    // A new line starts a paragraph of its own, also inside a piece that continues one.
    if (!isReadOnly() && event->matches(QKeySequence::InsertParagraphSeparator)) {
        QTextCursor cursor = textCursor();
        QTextBlockFormat format = cursor.blockFormat();
        format.clearProperty(continuesMark);
        cursor.insertBlock(format);
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData* ScriptEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData();
    data->setText(scriptBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void ScriptEditor::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || source == nullptr || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertScript(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace zelvo
