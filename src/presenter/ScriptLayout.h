#pragma once

#include <QFont>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;
class QTextLayout;

namespace zelvo {

// The teleprompter's text broken into lines only as far as it is read, so a long script costs what is
// on screen, not its length. Paragraphs are laid out in pieces of at most a few thousand characters; a
// piece cut inside a paragraph ends at a line start, so the lines wrap exactly as the whole paragraph
// would. Heights are kept for every piece laid out; the lines themselves only for the pieces last drawn.
// GUI thread.
class ScriptLayout {
public:
    ScriptLayout();
    ~ScriptLayout();
    ScriptLayout(const ScriptLayout&) = delete;
    ScriptLayout& operator=(const ScriptLayout&) = delete;

    // The most characters one piece lays out at a time.
    static constexpr qsizetype pieceLength = 4000;

    // Starts over with this text; nothing is laid out until asked. lineGap is added under every line.
    void reset(const QString& text, const QFont& font, double width, double lineGap);
    bool matches(const QString& text, const QFont& font, double width, double lineGap) const;
    // Starts over at another width.
    void setWidth(double width);
    double width() const { return width_; }

    // Lays out pieces until their bottom reaches y (points from the top of the text) or the text ends.
    void layOutTo(double y);
    // Every character is laid out: height() is the whole text's.
    bool complete() const { return next_ >= text_.size(); }
    double height() const { return height_; }
    // The height of one line and its gap, for the wheel's steps.
    double lineAdvance() const;

    // Draws the laid-out lines that lie wholly between top and bottom (points from the top of the text),
    // at origin for the text's top.
    void draw(QPainter& painter, double originX, double originY, double top, double bottom);

    // Characters handed to the line breaker so far, counted again when laid out again.
    qsizetype charactersLaidOut() const { return charactersLaidOut_; }

private:
    struct Piece {
        qsizetype start = 0;
        qsizetype length = 0;
        double top = 0;
        double height = 0;
    };

    std::unique_ptr<QTextLayout> lines(qsizetype start, qsizetype length);
    double placeLines(QTextLayout& layout) const;
    const QTextLayout& linesOf(std::size_t piece);

    QString text_;
    QFont font_;
    double width_ = 0;
    double lineGap_ = 0;
    qsizetype next_ = 0;
    double height_ = 0;
    std::vector<Piece> pieces_;
    std::unordered_map<std::size_t, std::unique_ptr<QTextLayout>> drawn_;
    qsizetype charactersLaidOut_ = 0;
};

} // namespace zelvo
