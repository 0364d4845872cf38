#include "presenter/ScriptLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringView>
#include <QTextLayout>

#include <algorithm>

namespace zelvo {

namespace {

// Lines kept for drawing beyond the pieces on screen, so a scroll back does not lay them out again.
constexpr std::size_t keptPieces = 24;

} // namespace

ScriptLayout::ScriptLayout() = default;
ScriptLayout::~ScriptLayout() = default;

void ScriptLayout::reset(const QString& text, const QFont& font, double width, double lineGap) {
    text_ = text;
    font_ = font;
    width_ = width;
    lineGap_ = lineGap;
    next_ = 0;
    height_ = 0;
    pieces_.clear();
    drawn_.clear();
}

bool ScriptLayout::matches(const QString& text, const QFont& font, double width, double lineGap) const {
    return width == width_ && lineGap == lineGap_ && font == font_ && text == text_;
}

void ScriptLayout::setWidth(double width) { reset(QString(text_), font_, width, lineGap_); }

double ScriptLayout::lineAdvance() const { return QFontMetricsF(font_).height() + lineGap_; }

std::unique_ptr<QTextLayout> ScriptLayout::lines(qsizetype start, qsizetype length) {
    auto layout = std::make_unique<QTextLayout>(text_.mid(start, length), font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(std::max(width_, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height() + lineGap_;
    }
    layout->endLayout();
    charactersLaidOut_ += length;
    return layout;
}

void ScriptLayout::layOutTo(double y) {
    while (!complete() && height_ < y) {
        const QStringView window = QStringView(text_).sliced(next_, std::min(text_.size() - next_, pieceLength));
        const qsizetype lineBreak = window.indexOf(QLatin1Char('\n'));
        const bool endsParagraph = lineBreak >= 0 || next_ + window.size() == text_.size();
        qsizetype length = lineBreak >= 0 ? lineBreak : window.size();
        if (!endsParagraph && window.back().isHighSurrogate()) {
            --length;
        }
        std::unique_ptr<QTextLayout> layout = lines(next_, length);
        const int count = layout->lineCount();
        Piece piece{next_, length, height_, 0};
        if (!endsParagraph && count > 1) {
            // The last line may go on past the window: it starts the next piece.
            const QTextLine last = layout->lineAt(count - 1);
            piece.length = last.textStart();
            piece.height = last.position().y();
            layout.reset();
        } else if (count > 0) {
            const QTextLine last = layout->lineAt(count - 1);
            piece.height = last.position().y() + last.height() + lineGap_;
        }
        next_ += piece.length + (piece.length == length && lineBreak >= 0 ? 1 : 0);
        height_ += piece.height;
        pieces_.push_back(piece);
        if (layout) {
            drawn_.emplace(pieces_.size() - 1, std::move(layout));
            if (pieces_.size() > keptPieces) {
                drawn_.erase(pieces_.size() - 1 - keptPieces);
            }
        }
    }
}

const QTextLayout& ScriptLayout::linesOf(std::size_t piece) {
    auto found = drawn_.find(piece);
    if (found == drawn_.end()) {
        found = drawn_.emplace(piece, lines(pieces_[piece].start, pieces_[piece].length)).first;
    }
    return *found->second;
}

void ScriptLayout::draw(QPainter& painter, double originX, double originY, double top, double bottom) {
    const auto first = std::partition_point(pieces_.begin(), pieces_.end(),
                                            [top](const Piece& p) { return p.top + p.height <= top; });
    const auto firstIndex = static_cast<std::size_t>(first - pieces_.begin());
    std::size_t index = firstIndex;
    bool full = false;
    for (; !full && index < pieces_.size() && pieces_[index].top < bottom; ++index) {
        const QTextLayout& layout = linesOf(index);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const double lineTop = pieces_[index].top + line.y();
            // A line that does not fit whole stays hidden, and so does all after it: no cut-off glyphs at
            // the bottom edge, and no piece laid out for nothing.
            if (lineTop + line.height() > bottom) {
                full = true;
                break;
            }
            if (lineTop + line.height() > top) {
                line.draw(&painter, QPointF(originX, originY + pieces_[index].top));
            }
        }
    }
    if (drawn_.size() > keptPieces + (index - firstIndex)) {
        std::erase_if(drawn_, [&](const auto& entry) {
            return entry.first + keptPieces / 2 < firstIndex || entry.first > index + keptPieces / 2;
        });
    }
}

} // namespace zelvo
