#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace zelvo {

class BarButton;

// The small round icon button of the zoom capsule: a 28-point circle that lights up under the pointer,
// drawn in the colour of its surroundings. Lives on the GUI thread.
class SmallBarButton : public QAbstractButton {
    Q_OBJECT
public:
    SmallBarButton(const QString& symbol, const QString& help, std::function<void()> action,
                   QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setHelp(const QString& help);
    bool isHovered() const { return hover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    bool hover_ = false;
    std::function<void()> action_;
};

// The live-zoom group of the control bar: the zoom and area buttons while the zoom is off, the gold
// capsule with the level and its own buttons while it is on, and after either the spotlight button.
// Shows the recorder's state as of the last refresh(). Lives on the GUI thread.
class ZoomControls : public QWidget {
    Q_OBJECT
public:
    explicit ZoomControls(QWidget* parent = nullptr);

    // Reads the recorder again.
    void refresh();

    // The zoom factor as the capsule writes it: "2×", "1,5×".
    static QString label(double level);

    QWidget* capsule() const { return capsule_; }
    QString levelText() const;

    // Whether the capsule is wanted, though it may still be on its way in or out.
    bool capsuleWanted() const { return capsuleWanted_; }

private:
    void moveCapsule(bool in);

    BarButton* zoom_;
    BarButton* area_;
    QWidget* capsule_;
    QVariantAnimation* capsuleMotion_ = nullptr;
    bool capsuleWanted_ = false;
    QLabel* level_;
    SmallBarButton* follow_;
    BarButton* spotlight_;
};

} // namespace zelvo
