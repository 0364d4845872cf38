#include "presenter/DrawingView.h"
#include "presenter/ScreenDrawing.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace zelvo {
namespace {

using Tool = ScreenDrawing::Tool;
using Kind = DrawingView::Kind;

class DrawingViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenDrawing& d = ScreenDrawing::shared();
        d.tool = Tool::pen;
        d.colorIndex = 0;
        d.widthIndex = 1;
        view.resize(400, 300);
        view.setClock([this] { return clock; });
        view.onChange = [this] { ++changes; };
    }

    void use(Tool tool, int64_t width = 1) {
        ScreenDrawing::shared().tool = tool;
        ScreenDrawing::shared().widthIndex = width;
    }

    // A stroke from a to b in small steps, the clock moving `step` seconds per event.
    void stroke(QPointF a, QPointF b, int steps = 10, double step = 0.02) {
        view.mouseDown(a);
        for (int i = 1; i <= steps; ++i) {
            clock += step;
            view.mouseDragged(a + (b - a) * (static_cast<double>(i) / steps));
        }
        view.mouseUp();
    }

    QImage rendered() const {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.paintContent(painter);
        return image;
    }

    double clock = 100;
    int changes = 0;
    DrawingView view;
};

TEST(SeededRandomTest, FollowsXorshiftAndStaysInRange) {
    // Seed 1 after one step: 0x40822041 = 1082269761, so u = 0.9761.
    SeededRandom first(1);
    EXPECT_DOUBLE_EQ(first.next(10), 10 * (2 * 0.9761 - 1));
    EXPECT_EQ(first.state, 0x40822041ULL);

    SeededRandom zero(0);
    SeededRandom golden(0x9E3779B97F4A7C15ULL);
    for (int i = 0; i < 1000; ++i) {
        const double v = zero.next(2.5);
        EXPECT_EQ(v, golden.next(2.5));
        EXPECT_GE(v, -2.5);
        EXPECT_LT(v, 2.5);
        const double steps = (v + 2.5) / (2.5 / 5000);
        EXPECT_NEAR(steps, std::round(steps), 1e-6);
    }
}

TEST_F(DrawingViewTest, EachToolDrawsItsStrokeInTheChosenColour) {
    struct Case {
        Tool tool;
        QPoint inked;   // a pixel the stroke covers
        QPoint clear;   // a pixel it leaves transparent
        int minAlpha;
        int maxAlpha;
    };
    // Strokes run from (50, 100) to (250, 100); shapes span that line to (250, 200).
    const Case cases[] = {
        {Tool::pen, {150, 100}, {150, 120}, 250, 255},
        {Tool::fountain, {150, 100}, {150, 130}, 240, 255}, // segments meet with a faint seam
        {Tool::nib, {150, 100}, {150, 130}, 250, 255},
        {Tool::highlighter, {150, 100}, {150, 130}, 90, 105},
        {Tool::laser, {150, 100}, {150, 150}, 250, 255},
        {Tool::rect, {150, 100}, {150, 150}, 200, 255},
        {Tool::ellipse, {150, 100}, {150, 150}, 200, 255},
        {Tool::arrow, {150, 150}, {150, 100}, 200, 255},
        {Tool::line, {150, 150}, {150, 100}, 200, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ScreenDrawing::rawValue(c.tool).toStdString());
        DrawingView canvas;
        canvas.resize(400, 300);
        use(c.tool);
        canvas.mouseDown({50, 100});
        const QPointF end = ScreenDrawing::isShape(c.tool) ? QPointF(250, 200) : QPointF(250, 100);
        for (int i = 1; i <= 20; ++i) {
            canvas.mouseDragged(QPointF(50, 100) + (end - QPointF(50, 100)) * (i / 20.0));
        }
        if (c.tool != Tool::laser) {
            canvas.mouseUp();
            ASSERT_EQ(canvas.strokes().size(), 1u);
            EXPECT_EQ(canvas.strokes()[0].kind, static_cast<Kind>(static_cast<int>(c.tool)));
        }
        QImage image(canvas.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        canvas.paintContent(painter);
        painter.end();
        // Shapes wobble by up to about 16 points: take the strongest pixel of a short column.
        QColor inked(Qt::transparent);
        for (int y = c.inked.y() - 18; y <= c.inked.y() + 18; ++y) {
            const QColor pixel = image.pixelColor(c.inked.x(), y);
            if (pixel.alpha() > inked.alpha()) {
                inked = pixel;
            }
        }
        EXPECT_GE(inked.alpha(), c.minAlpha);
        EXPECT_LE(inked.alpha(), c.maxAlpha);
        if (c.tool != Tool::laser) { // the laser's core is white
            EXPECT_GT(inked.red(), 200);
            EXPECT_LT(inked.green(), 120);
        }
        EXPECT_EQ(image.pixelColor(c.clear).alpha(), 0);
    }
}

TEST_F(DrawingViewTest, WidthsAndColoursFollowTheTool) {
    struct Case {
        Tool tool;
        int64_t widthIndex;
        double width;
        double alpha;
    };
    const Case cases[] = {
        {Tool::pen, 0, 3, 1},         {Tool::pen, 2, 9, 1},          {Tool::highlighter, 0, 13.5, 0.38},
        {Tool::highlighter, 2, 40.5, 0.38}, {Tool::laser, 0, 4, 1},  {Tool::laser, 1, 6, 1},
        {Tool::laser, 2, 10.8, 1},    {Tool::rect, 4, 5, 1}, // indices wrap
    };
    ScreenDrawing::shared().colorIndex = 9; // wraps to yellow
    for (const Case& c : cases) {
        use(c.tool, c.widthIndex);
        view.mouseDown({10, 10});
        ASSERT_TRUE(view.current().has_value());
        const DrawingView::Item& item = *view.current();
        EXPECT_NEAR(item.width, c.width, 1e-9);
        EXPECT_EQ(item.widths, std::vector<double>{item.width});
        EXPECT_NEAR(item.color.alphaF(), c.alpha, 0.01);
        EXPECT_EQ(item.color.rgb(), QColor(0xFF, 0xD6, 0x0A).rgb());
        EXPECT_EQ(item.points.size(), ScreenDrawing::isShape(c.tool) ? 2u : 1u);
        EXPECT_GE(item.seed, 1u);
        EXPECT_LE(item.seed, 0x7FFFFFFFFFFFFFFFULL);
        view.mouseUp();
    }
}

TEST_F(DrawingViewTest, ClicksLeaveDotsAndCloseFreehandPointsAreDropped) {
    use(Tool::pen, 2);
    view.mouseDown({100, 100});
    view.mouseDragged({100.5, 100.3}); // closer than 0.8 points
    view.mouseUp();
    ASSERT_EQ(view.strokes().size(), 1u);
    EXPECT_EQ(view.strokes()[0].points.size(), 1u);
    QImage image = rendered();
    EXPECT_GT(qAlpha(image.pixel(100, 100)), 200);
    EXPECT_GT(qAlpha(image.pixel(103, 100)), 100) << "a round dot of the pen's width";
    EXPECT_EQ(qAlpha(image.pixel(108, 100)), 0);

    // The nib leaves only its starting circle, 1.265 × width across (11.4 points for width 9).
    view.clear();
    use(Tool::nib, 2);
    view.mouseDown({200, 100});
    view.mouseUp();
    image = rendered();
    EXPECT_GT(qAlpha(image.pixel(204, 100)), 200);
    EXPECT_EQ(qAlpha(image.pixel(208, 100)), 0);
}

TEST_F(DrawingViewTest, ShortShapesVanishOnRelease) {
    use(Tool::rect);
    view.mouseDown({10, 10});
    view.mouseDragged({12.9, 10});
    view.mouseUp();
    EXPECT_TRUE(view.strokes().empty());
    EXPECT_TRUE(view.history().empty());
    EXPECT_EQ(changes, 0);

    view.mouseDown({10, 10});
    view.mouseDragged({13, 10});
    view.mouseUp();
    ASSERT_EQ(view.strokes().size(), 1u);
    EXPECT_EQ(view.strokes()[0].points, (std::vector<QPointF>{{10, 10}, {13, 10}}));
    EXPECT_EQ(changes, 1);
}

TEST_F(DrawingViewTest, HistoryKeepsTheNewestHundredSnapshots) {
    use(Tool::pen);
    for (int i = 0; i < 150; ++i) {
        stroke({10.0 + i, 10}, {10.0 + i, 60}, 2);
    }
    EXPECT_EQ(view.strokes().size(), 150u);
    EXPECT_EQ(view.history().size(), 100u);
    for (int i = 0; i < 100; ++i) {
        view.undo();
    }
    EXPECT_EQ(view.strokes().size(), 50u);
    const int before = changes;
    view.undo();
    EXPECT_EQ(view.strokes().size(), 50u);
    EXPECT_EQ(changes, before);
}

TEST_F(DrawingViewTest, ClearIsUndoableAndIgnoredWhenEmpty) {
    view.clear();
    EXPECT_TRUE(view.history().empty());
    EXPECT_EQ(changes, 0);

    stroke({10, 10}, {100, 10});
    stroke({10, 50}, {100, 50});
    view.clear();
    EXPECT_TRUE(view.strokes().empty());
    EXPECT_EQ(view.history().size(), 3u);
    view.undo();
    EXPECT_EQ(view.strokes().size(), 2u);
    EXPECT_EQ(changes, 4);
}

TEST_F(DrawingViewTest, EraserRemovesWhatItTouchesByEachStrokesWidth) {
    use(Tool::arrow, 1);
    stroke({100, 100}, {300, 100});
    use(Tool::rect, 1);
    stroke({50, 200}, {150, 280});
    use(Tool::pen, 2);
    stroke({300, 200}, {300, 280});
    ASSERT_EQ(view.strokes().size(), 3u);
    const std::size_t snapshots = view.history().size();

    use(Tool::eraser);
    // On the arrow's shaft, far from both ends: nothing goes, but the press still adds a snapshot.
    view.mouseDown({200, 100});
    EXPECT_FALSE(view.current().has_value());
    view.mouseUp();
    EXPECT_EQ(view.strokes().size(), 3u);
    EXPECT_EQ(view.history().size(), snapshots + 1);
    const int before = changes;
    view.undo();
    EXPECT_EQ(view.strokes().size(), 3u);

    // Near the rectangle's corner (on its outline), then dragging onto the pen's line: 9 / 2 + 14 = 18.5.
    view.mouseDown({45, 195});
    EXPECT_EQ(view.strokes().size(), 2u);
    view.mouseDragged({318.6, 240});
    EXPECT_EQ(view.strokes().size(), 2u) << "18.6 points off the pen's line";
    view.mouseDragged({318.4, 240});
    EXPECT_EQ(view.strokes().size(), 1u);
    view.mouseUp();
    EXPECT_EQ(view.strokes()[0].kind, Kind::arrow);
    EXPECT_EQ(changes, before + 3);
    view.undo();
    EXPECT_EQ(view.strokes().size(), 3u) << "one press, one snapshot";
}

TEST_F(DrawingViewTest, EraserReachesRectanglesAndEllipsesOnlyAlongTheirOutline) {
    DrawingView::Item rect;
    rect.kind = Kind::rect;
    rect.points = {{150, 180}, {50, 100}};
    const std::vector<QPointF> outline = DrawingView::erasePoints(rect);
    ASSERT_EQ(outline.size(), 84u);
    EXPECT_EQ(outline.front(), QPointF(50, 100));
    EXPECT_NE(std::find(outline.begin(), outline.end(), QPointF(150, 180)), outline.end());

    DrawingView::Item ellipse = rect;
    ellipse.kind = Kind::ellipse;
    const std::vector<QPointF> ring = DrawingView::erasePoints(ellipse);
    ASSERT_EQ(ring.size(), 48u);
    EXPECT_DOUBLE_EQ(ring[0].x(), 150);
    EXPECT_DOUBLE_EQ(ring[0].y(), 140);

    DrawingView::Item line = rect;
    line.kind = Kind::line;
    EXPECT_EQ(DrawingView::erasePoints(line), line.points);
}

TEST_F(DrawingViewTest, FountainWidensWhenSlowAndNarrowsWhenFast) {
    use(Tool::fountain, 1); // width 5
    view.mouseDown({10, 10});
    clock += 0.1;
    view.mouseDragged({20, 10}); // 100 points per second: factor 1.6 - 100/1400
    const double slowTarget = 5 * (1.6 - 100.0 / 1400);
    ASSERT_EQ(view.current()->widths.size(), 2u);
    EXPECT_NEAR(view.current()->widths[1], 5 + (slowTarget - 5) * 0.35, 1e-9);
    for (int i = 2; i < 40; ++i) {
        clock += 0.1;
        view.mouseDragged({10.0 + 10 * i, 10});
    }
    EXPECT_GT(view.current()->widths.back(), 5 * 1.5);
    EXPECT_LE(view.current()->widths.back(), 5 * 1.6);
    view.mouseUp();

    view.mouseDown({10, 100});
    for (int i = 1; i < 40; ++i) {
        clock += 0.001; // counted as 0.004 s: 2500 points per second, past the lower limit
        view.mouseDragged({10.0 + 10 * i, 100});
    }
    const std::vector<double>& widths = view.current()->widths;
    EXPECT_EQ(widths.size(), view.current()->points.size());
    EXPECT_NEAR(widths[1], 5 + (5 * 0.35 - 5) * 0.35, 1e-9);
    EXPECT_LT(widths.back(), 5 * 0.36);
    EXPECT_GE(widths.back(), 5 * 0.35);
}

TEST_F(DrawingViewTest, LaserFadesOutsideTheHistoryAndItsTimerStops) {
    use(Tool::pen);
    stroke({10, 10}, {100, 10});
    use(Tool::laser, 2);
    stroke({50, 150}, {350, 150});
    EXPECT_EQ(view.strokes().size(), 1u);
    EXPECT_EQ(view.history().size(), 1u);
    ASSERT_EQ(view.lasers().size(), 1u);
    EXPECT_TRUE(view.laserTimerRunning());
    const int fullGlow = qAlpha(rendered().pixel(200, 160));

    view.undo();
    view.clear(); // nothing committed is left: ignored
    EXPECT_EQ(view.lasers().size(), 1u);

    clock += DrawingView::laserLifetime / 2;
    const int halfGlow = qAlpha(rendered().pixel(200, 160));
    EXPECT_GT(fullGlow, 0);
    EXPECT_NEAR(halfGlow, fullGlow / 2.0, fullGlow * 0.15 + 2);

    clock += 0.7; // past 1.3 s
    EXPECT_TRUE(test::waitUntil([this] { return !view.laserTimerRunning(); }, 10s));
    EXPECT_TRUE(view.lasers().empty());
    EXPECT_EQ(qAlpha(rendered().pixel(200, 150)), 0);
}

TEST_F(DrawingViewTest, ShapesKeepTheirJitterAcrossRedraws) {
    DrawingView::Item item;
    item.kind = Kind::rect;
    item.points = {{20, 20}, {220, 120}};
    item.width = 5;
    item.seed = 42;
    for (const Kind kind : {Kind::rect, Kind::ellipse, Kind::arrow, Kind::line}) {
        item.kind = kind;
        const auto first = DrawingView::shapePaths(item);
        const auto again = DrawingView::shapePaths(item);
        const std::size_t expected = kind == Kind::rect ? 8u : kind == Kind::arrow ? 6u : 2u;
        ASSERT_EQ(first.size(), expected);
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(first[i], again[i]);
        }
        DrawingView::Item other = item;
        other.seed = 43;
        EXPECT_NE(DrawingView::shapePaths(other)[0], first[0]);
    }
}

TEST(SmoothPathTest, DotsCurvesAndEmpty) {
    EXPECT_TRUE(DrawingView::smoothPath({}).isEmpty());
    const QPainterPath dot = DrawingView::smoothPath({{5, 5}});
    ASSERT_EQ(dot.elementCount(), 2);
    EXPECT_DOUBLE_EQ(dot.elementAt(1).x, 5.1);
    const QPainterPath curve = DrawingView::smoothPath({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(curve.currentPosition(), QPointF(10, 10));
    // move, two cubics of three elements each, the closing line
    EXPECT_EQ(curve.elementCount(), 1 + 2 * 3 + 1);
}

} // namespace
} // namespace zelvo
