#pragma once

#include "presenter/ScriptLayout.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include <vector>

namespace zelvo {

// The script card's text editor. Lives on the GUI thread.
//
// A text editor lays a paragraph out whole, again after every keystroke: a paragraph of a million
// characters would hold the GUI for a second each time. So a paragraph longer than maxPiece is held in
// pieces of at most maxPiece characters, each shown as a block of its own; a block that continues the
// paragraph before it carries a mark in its format. script() joins such a block to the one before it
// without a line break, so the pieces never reach the setting; copying, dragging and pasting carry the
// script's own text too. Undo and redo keep the marks, since they restore block formats.
class ScriptEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ScriptEditor(QWidget* parent = nullptr);

    // The longest block a paragraph is shown in.
    static constexpr qsizetype maxPiece = ScriptLayout::pieceLength; // the same cost, the same bound
    // Where a paragraph is cut into pieces of at most maxPiece characters: after the last white space in
    // the second half of a piece, else at maxPiece but never inside a surrogate pair. Empty for a paragraph
    // that fits one piece.
    static std::vector<qsizetype> pieceCuts(QStringView paragraph, qsizetype maxPiece = ScriptEditor::maxPiece);

    // Replaces the text with script, without notifying and without undo history; the cursor goes to the start.
    void setScript(const QString& script);
    // The script shown, with line breaks only where the script has them (as QPlainTextEdit::toPlainText,
    // without the pieces' breaks).
    QString script() const;
    // The part of script() between two document positions.
    QString scriptBetween(int from, int to) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Inserts text at the cursor: its line breaks as plain blocks, its long lines in pieces.
    static void insertScript(QTextCursor& cursor, QStringView text);
};

} // namespace zelvo
