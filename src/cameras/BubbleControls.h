#pragma once

#include "platform/core/Published.h"
#include "settings/SettingEnums.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace zelvo {

class Prefs;

// State and callbacks of the bubble's hover controls. Lives on the GUI thread.
class BubbleControlsModel : public ObservableObject {
    Q_OBJECT
public:
    BubbleControlsModel();

    // Fill of the selected size button and its glow.
    Published<QColor> accent;
    // Diameter of each round button in points; every other measure of the pill follows it.
    Published<double> button{28, this};

    std::function<void(BubbleSize)> onSize;
    std::function<void()> onClose;
    std::function<void(bool)> onHover;
};

// The frosted backing of the pill. X11 offers no blur of what lies behind a window, so it is a dark
// translucent fill, the tone of a heads-up panel.
namespace GlassBlur {
void paint(QPainter& painter, const QPainterPath& shape);
}

// The pill of round buttons under the bubble: "S", "M", "L" and a close button. It only draws, reports
// hovering and forwards clicks; the selected size follows the settings. Lives on the GUI thread.
class BubbleControlsView : public QWidget {
    Q_OBJECT
public:
    BubbleControlsView(Prefs& prefs, BubbleControlsModel& model, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The size the pill needs for the model's button size.
    QSize fittingSize() const { return sizeHint(); }

    // The button under a point: a size's raw value ("s", "m", "l") or "x"; none between buttons.
    std::optional<QString> keyAt(const QPointF& point) const;
    const std::optional<QString>& hoverKey() const { return hoverKey_; }
    // The help text of a button key: "Tamaño S" … or "Ocultar la cámara".
    static QString helpText(const QString& key);
    QRectF buttonRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    static QString keyOf(int index);
    void setHoverKey(std::optional<QString> key);

    Prefs& prefs_;
    BubbleControlsModel& model_;
    std::optional<QString> hoverKey_;
};

} // namespace zelvo
