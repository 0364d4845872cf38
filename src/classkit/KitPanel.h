#pragma once

#include "platform/core/Published.h"
#include "platform/desktop/FloatingPanel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace zelvo {

struct KitItem;

// The floating "Material de la clase" panel at the right edge of the recorded screen: one click on a
// row opens the item and marks the moment as a chapter of the video. Never part of the recording.
// Lives on the GUI thread.
class KitPanel : public ObservableObject {
    Q_OBJECT
public:
    static KitPanel& shared();

    // True while the panel is on screen.
    Published<bool> visible{false, this};

    // Makes, sizes, places and shows the panel; with an empty kit it only posts a notice.
    void show();
    void hide();
    void toggle();

    static constexpr int width = 270;
    // The panel's height for a number of items: a row of 38 points each, header and footer, at most 460.
    static int height(std::size_t items);

    // The panel, once made by a show that found material; null before.
    FloatingPanel* panel() const { return panel_; }

private:
    KitPanel() = default;

    QPointer<FloatingPanel> panel_;
};

// One row of the panel: the item's symbol and its title shortened in the middle. GUI thread.
class KitRow : public QAbstractButton {
    Q_OBJECT
public:
    KitRow(const KitItem& item, QWidget* parent = nullptr);

    // The title as drawn in the row's width.
    QString shownTitle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
};

// The panel's content: header with the close button, the scrolling list of the kit's items and the
// footer. Follows ClassKit::shared().items. GUI thread.
class KitPanelView : public QWidget {
    Q_OBJECT
public:
    explicit KitPanelView(QWidget* parent = nullptr);

    QList<KitRow*> rows() const;
    QAbstractButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    QVBoxLayout* list_;
    QAbstractButton* close_;
    bool rebuildPending_ = false;
};

} // namespace zelvo
