#pragma once

#include "library/Recording.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QGraphicsDropShadowEffect;
class QTimer;
class QVariantAnimation;

namespace zelvo {

// The tile of one recording in the library grid: the poster frame (a spinner while it loads, a notice when
// the file cannot be read) with a
// play badge and the duration, then the title and a line with the date, marker count and size. It
// only displays; clicks and the context menu are reported to the grid. Lives on the GUI thread.
class RecordingCard : public QWidget {
    Q_OBJECT
public:
    RecordingCard(Recording recording, std::optional<QImage> thumbnail, QWidget* parent = nullptr);

    const Recording& recording() const { return recording_; }
    const std::optional<QImage>& thumbnail() const { return thumbnail_; }
    // Takes a newer copy of the row and poster frame; repaints only when something changed.
    void setContent(const Recording& recording, const std::optional<QImage>& thumbnail);

    // The card's own rectangle inside the widget: the widget keeps a small margin around it so that
    // the card can grow by 1.5 % under the pointer.
    QRectF cardRect() const;
    // The margin the widget keeps around its cell; enough for the largest column.
    static constexpr int margin = 4;
    // Height of a card of the given width (16:9 picture plus the text block).
    static int cardHeight(int width);
    QRectF pictureRect() const;

    // The texts the card shows.
    QString durationText() const;
    QString titleText() const;
    QString dateText() const;
    // The marker count, none without markers.
    std::optional<QString> markerText() const;
    QString sizeText() const;

    bool isHovered() const { return hover_; }
    void setHovered(bool hover);
    // How far the hover look has gone: 0 at rest, 1 under the pointer.
    double hoverProgress() const { return progress_; }
    bool showsSpinner() const { return !thumbnail_.has_value() && !recording_.unreadable; }
    // What the picture says of a file that cannot be read.
    static QString unreadableText();

signals:
    void activated();
    void menuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setProgress(double progress);
    void followSpinner();
    void paintPicture(QPainter& painter, const QRectF& picture) const;
    void paintText(QPainter& painter, const QRectF& block) const;

    Recording recording_;
    std::optional<QImage> thumbnail_;
    bool hover_ = false;
    bool pressed_ = false;
    double progress_ = 0;
    int spinnerStep_ = 0;
    QVariantAnimation* hoverAnimation_;
    QTimer* spinner_;
    QGraphicsDropShadowEffect* shadow_;
};

} // namespace zelvo
