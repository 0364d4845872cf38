#include "library/LibraryGrid.h"

#include "library/RecordingCard.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <set>

namespace zelvo {

LibraryGrid::LibraryGrid(QWidget* parent)
    : QWidget(parent), pointer_([this]() -> std::optional<QPoint> {
          // Asking the X server waits for its answer; a window the pointer has not entered (the library
          // shown again as a recording stops) has no card under it to ask about.
          if (!window()->underMouse()) {
              return std::nullopt;
          }
          return QCursor::pos();
      }) {
    // Room for a hovered card's growth and shadow, which its neighbours' spacing leaves inside.
    setContentsMargins(shadowRoom);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

LibraryGrid::Columns LibraryGrid::columns(int availableWidth) {
    const int width = std::max(availableWidth, minColumn);
    const int count = std::max(1, (width + spacing) / (minColumn + spacing));
    const int column = std::min(maxColumn, (width - spacing * (count - 1)) / count);
    const int used = count * column + spacing * (count - 1);
    return {count, column, std::max(0, (availableWidth - used) / 2)};
}

QRect LibraryGrid::cellRect(int index) const {
    const QRect area = contentsRect();
    const Columns c = columns(area.width());
    const int height = RecordingCard::cardHeight(c.width);
    const int row = index / c.count;
    const int column = index % c.count;
    return QRect(area.left() + c.leading + column * (c.width + spacing), area.top() + row * (height + spacing), c.width,
                 height);
}

int LibraryGrid::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    if (rows_.empty()) {
        return m.top() + m.bottom();
    }
    const Columns c = columns(width - m.left() - m.right());
    const int lines = (static_cast<int>(rows_.size()) + c.count - 1) / c.count;
    return m.top() + lines * RecordingCard::cardHeight(c.width) + (lines - 1) * spacing + m.bottom();
}

QSize LibraryGrid::sizeHint() const {
    const QMargins m = contentsMargins();
    const int width = std::max(this->width(), minColumn + m.left() + m.right());
    return QSize(width, heightForWidth(width));
}

QSize LibraryGrid::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(minColumn + m.left() + m.right(), 0);
}

RecordingCard* LibraryGrid::card(const std::filesystem::path& url) const {
    const auto found = cards_.find(url);
    return found == cards_.end() ? nullptr : found->second;
}

void LibraryGrid::setRows(std::vector<Recording> rows, const std::map<std::filesystem::path, QImage>& thumbnails) {
    rows_ = std::move(rows);
    thumbnails_ = thumbnails;
    std::set<std::filesystem::path> listed;
    for (const Recording& row : rows_) {
        listed.insert(row.url);
    }
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (!listed.contains(it->first)) {
            delete it->second;
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    updateGeometry();
    updateVisibleCards();
}

void LibraryGrid::setViewport(QWidget* viewport) {
    if (viewport_) {
        viewport_->removeEventFilter(this);
    }
    viewport_ = viewport;
    if (viewport_) {
        viewport_->installEventFilter(this);
    }
    updateVisibleCards();
}

QRect LibraryGrid::visibleArea() const {
    if (!viewport_ || !viewport_->isAncestorOf(this)) {
        return rect();
    }
    const QRect seen(mapFrom(viewport_, QPoint(0, 0)), viewport_->size());
    // A row ahead on either side, so cards are ready as they scroll in.
    const int ahead = RecordingCard::cardHeight(columns(contentsRect().width()).width) + spacing;
    return seen.adjusted(0, -ahead, 0, ahead);
}

RecordingCard* LibraryGrid::makeCard(const Recording& row) {
    const auto thumbnail = thumbnails_.find(row.url);
    auto* card = new RecordingCard(row, thumbnail == thumbnails_.end() ? std::nullopt : std::optional(thumbnail->second),
                                   this);
    const std::filesystem::path url = row.url;
    connect(card, &RecordingCard::activated, this, [this, card] { emit activated(card->recording()); });
    card->installEventFilter(this);
    connect(card, &RecordingCard::menuRequested, this,
            [this, card](const QPoint& globalPos) { emit menuRequested(card->recording(), globalPos); });
    cards_.emplace(url, card);
    return card;
}

void LibraryGrid::updateVisibleCards() {
    const QRect area = visibleArea();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Recording& row = rows_[i];
        const QRect cell = cellRect(static_cast<int>(i));
        RecordingCard* card = this->card(row.url);
        if (card == nullptr) {
            if (!cell.intersects(area)) {
                continue;
            }
            card = makeCard(row);
        } else {
            const auto thumbnail = thumbnails_.find(row.url);
            card->setContent(row, thumbnail == thumbnails_.end() ? std::nullopt : std::optional(thumbnail->second));
        }
        const int m = RecordingCard::margin;
        card->setGeometry(cell.adjusted(-m, -m, m, m));
        card->show();
    }
    followPointer();
}

void LibraryGrid::followPointer() {
    const std::optional<QPoint> global = pointer_();
    const bool seen = global && (!viewport_ || !viewport_->isAncestorOf(this) ||
                                 viewport_->rect().contains(viewport_->mapFromGlobal(*global)));
    RecordingCard* under = nullptr;
    // While a menu is open the pointer belongs to it.
    if (isVisible() && seen && QApplication::activePopupWidget() == nullptr) {
        for (QWidget* widget = childAt(mapFromGlobal(*global)); widget != nullptr && widget != this;
             widget = widget->parentWidget()) {
            if (auto* card = qobject_cast<RecordingCard*>(widget)) {
                under = card;
                break;
            }
        }
    }
    for (const auto& [url, card] : cards_) {
        card->setHovered(card == under);
    }
}

void LibraryGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateVisibleCards();
}

void LibraryGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateVisibleCards();
}

bool LibraryGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        updateVisibleCards();
    }
    if (watched != viewport_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        // After the card's own handler, so the one under the pointer wins.
        QMetaObject::invokeMethod(this, &LibraryGrid::followPointer, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zelvo
