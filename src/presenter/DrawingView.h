#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelvo {

// The small xorshift64 generator behind the hand-drawn look of shapes: the same seed gives the same
// jitter on every redraw. A plain value; any thread.
struct SeededRandom {
    uint64_t state;

    explicit SeededRandom(uint64_t seed) : state(seed == 0 ? 0x9E3779B97F4A7C15ULL : seed) {}

    // A value in [-amplitude, amplitude) in steps of amplitude / 5000.
    double next(double amplitude);
};

// The transparent canvas of the drawing overlay: pens, highlighter, fading laser, hand-drawn shapes and
// the eraser, with an undo history. Lives on the GUI thread; its laser fade timer runs there too.
// Coordinates are the widget's own (origin top left, y down).
class DrawingView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { pen, fountain, nib, highlighter, laser, rect, ellipse, arrow, line };
    static bool isShape(Kind kind);

    struct Item {
        Kind kind = Kind::pen;
        // Freehand kinds: every accepted position from the press on; shapes: the press and the latest point.
        std::vector<QPointF> points;
        // One entry per point for the fountain pen, else the single base width.
        std::vector<double> widths;
        QColor color;
        double width = 0;
        uint64_t seed = 1;
        // Host-clock seconds of the release of a laser trace; none for every other stroke.
        std::optional<double> endedAt;
    };

    static constexpr std::size_t historyLimit = 100;
    static constexpr double laserLifetime = 1.3;
    static constexpr int laserInterval = 33; // milliseconds, about 1/30 s

    explicit DrawingView(QWidget* parent = nullptr);

    // Pointer input in view coordinates; the mouse events forward here.
    void mouseDown(QPointF point);
    void mouseDragged(QPointF point);
    void mouseUp();

    void undo();
    // Removes every committed stroke, undoably; fading lasers are left alone.
    void clear();

    const std::vector<Item>& strokes() const { return strokes_; }
    const std::vector<std::vector<Item>>& history() const { return history_; }
    const std::optional<Item>& current() const { return current_; }
    const std::vector<Item>& lasers() const { return lasers_; }
    bool isErasing() const { return erasing_; }
    bool laserTimerRunning() const { return laserTimer_ != nullptr; }

    // Called after the committed strokes changed: a commit, an erase that removed something, undo, clear.
    std::function<void()> onChange;

    // The time source in seconds (the host clock by default); tests drive their own.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Draws everything onto the painter: the strokes, the fading lasers, then the stroke in progress.
    void paintContent(QPainter& painter) const;
    // The paths a shape is stroked with, from its seed: the same item always gives the same paths.
    static std::vector<QPainterPath> shapePaths(const Item& item);
    static QPainterPath smoothPath(const std::vector<QPointF>& points);
    // The points the eraser tests against an item.
    static std::vector<QPointF> erasePoints(const Item& item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawItem(QPainter& painter, const Item& item, double alpha) const;
    void eraseAt(QPointF point);
    void commit(Item item);
    void startLaserTimer();
    void laserTick();
    double now() const { return clock_(); }
    void changed();

    std::vector<Item> strokes_;
    std::vector<std::vector<Item>> history_;
    std::optional<Item> current_;
    std::vector<Item> lasers_;
    double lastTime_;
    bool erasing_ = false;
    QTimer* laserTimer_ = nullptr;
    std::function<double()> clock_;
};

} // namespace zelvo
