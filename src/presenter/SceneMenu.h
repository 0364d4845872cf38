#pragma once

#include <QAbstractButton>

class QMenu;

namespace zelvo {

// The control bar's round button that opens the menu of the four video scenes; it lights up while a
// presenter scene is on. Shows the recorder's scene as of the last refresh(). Lives on the GUI thread.
class SceneMenu : public QAbstractButton {
    Q_OBJECT
public:
    explicit SceneMenu(QWidget* parent = nullptr);

    void refresh();
    // A new menu of the scenes, the current one ticked; the caller owns it.
    QMenu* makeMenu(QWidget* parent = nullptr) const;
    // Where a menu of that size opens: under the bar when it fits on the screen, else over the bar.
    QPoint menuPlace(QSize menuSize) const;
    const QString& symbol() const { return symbol_; }
    bool isLit() const { return lit_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool lit_ = false;
};

} // namespace zelvo
