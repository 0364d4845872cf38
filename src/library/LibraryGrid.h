#pragma once

#include "library/Recording.h"

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zelvo {

class RecordingCard;

// The grid of recording cards: as many columns as fit, each 250 to 380 points wide, 22 points apart
// both ways. Cards are made only for the cells that come into view, and kept once made. Lives on the
// GUI thread.
class LibraryGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int minColumn = 250;
    static constexpr int maxColumn = 380;
    static constexpr int spacing = 22;
    // The grid's inset around its cells, left free for a hovered card's shadow.
    static constexpr QMargins shadowRoom{22, 8, 22, 34};

    explicit LibraryGrid(QWidget* parent = nullptr);

    // The rows to show, in order, with the store's poster frames.
    void setRows(std::vector<Recording> rows, const std::map<std::filesystem::path, QImage>& thumbnails);
    const std::vector<Recording>& rows() const { return rows_; }

    // The scrolling viewport the grid sits in; cards are made for the cells it shows. Without one,
    // every card is made.
    void setViewport(QWidget* viewport);
    // Makes the cards that have come into view; call after a scroll.
    void updateVisibleCards();
    // Gives the hover look to the one card under the pointer, and takes it from every other. Enter
    // and leave events alone miss cards that move under a still pointer (wheel scrolling, a new
    // layout) and the pointer's return from a menu.
    void followPointer();
    // Where the pointer is, in global coordinates (tests stand in for the real pointer).
    void setPointerSource(std::function<QPoint()> pointer) {
        pointer_ = [pointer = std::move(pointer)]() -> std::optional<QPoint> { return pointer(); };
    }

    // Columns and their width for an available width.
    struct Columns {
        int count;
        int width;
        int leading; // where the first column starts
    };
    static Columns columns(int availableWidth);
    // The cell of a row index.
    QRect cellRect(int index) const;

    // The cards made so far, by recording URL.
    const std::map<std::filesystem::path, RecordingCard*>& cards() const { return cards_; }
    RecordingCard* card(const std::filesystem::path& url) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void activated(const zelvo::Recording& recording);
    void menuRequested(const zelvo::Recording& recording, const QPoint& globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect visibleArea() const;
    RecordingCard* makeCard(const Recording& row);

    std::vector<Recording> rows_;
    std::map<std::filesystem::path, QImage> thumbnails_;
    std::map<std::filesystem::path, RecordingCard*> cards_;
    QPointer<QWidget> viewport_;
    // None while the pointer is known to be elsewhere.
    std::function<std::optional<QPoint>()> pointer_;
};

} // namespace zelvo
