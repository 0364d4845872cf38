#pragma once

#include "platform/desktop/FloatingPanel.h"
#include "platform/geometry/Geometry.h"
#include "platform/geometry/Screens.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelvo {

// Lets the user drag out a part of a screen, always in the screen's proportions. GUI thread.
class RegionPicker {
public:
    static RegionPicker& shared();

    static inline const QString defaultPrompt =
        QStringLiteral("Arrastra para elegir la parte de la pantalla que se grabará · Esc para cancelar");

    // Opens the picker over the screen, showing current (normalised) when given. completion runs exactly
    // once, on the GUI thread, with the rectangle normalised to the screen (0…1, origin bottom left) or
    // none when cancelled or replaced by a newer pick.
    void pick(const Screen& screen, std::optional<Rect> current, const QString& prompt,
              std::function<void(std::optional<Rect>)> completion);

    // The open picker's panel; null when none is open.
    FloatingPanel* panel() const { return panel_; }

private:
    RegionPicker() = default;
    void finish(std::optional<Rect> answer);

    QPointer<FloatingPanel> panel_;
    std::function<void(std::optional<Rect>)> done_;
};

// The picker's view: dims the screen, frames the selection and shows the prompt; the mouse drags the
// selection and the keys accept or cancel it. Its own coordinates are points from the bottom left, y up.
// GUI thread.
class RegionView : public QWidget {
    Q_OBJECT
public:
    explicit RegionView(QWidget* parent = nullptr);

    static constexpr double minimumWidth = 120;

    double aspect = 0.5625; // height ÷ width of every selection
    QString prompt;
    std::optional<Rect> selection;
    std::function<void(std::optional<Rect>)> onDone;

    // The pointer in the view's own coordinates (y up).
    void mouseDown(Point point);
    void mouseDragged(Point point);
    void mouseUp();
    // Accepts the selection when it is wide enough; Esc cancels.
    void accept();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Point fromQt(QPointF point) const;

    std::optional<Point> start_;
};

} // namespace zelvo
