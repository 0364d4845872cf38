#include "presenter/DrawingPalette.h"
#include "presenter/ScreenDrawing.h"
#include "TestSupport.h"
#include "theme/DraggableHostingView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using Tool = ScreenDrawing::Tool;

class ScreenDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        d.tool = Tool::pen;
        d.colorIndex = 0;
        d.widthIndex = 1;
        d.bubblesToFront = [this] { ++raised; };
    }
    void TearDown() override {
        ScreenDrawing::teardown();
        d.bubblesToFront = nullptr;
    }

    static Screen screen() {
        Screen s;
        s.frame = Rect(0, 0, 800, 600);
        s.visibleFrame = Rect(0, 40, 800, 530);
        return s;
    }

    void drawLine() {
        DrawingView* canvas = d.canvas();
        ASSERT_NE(canvas, nullptr);
        canvas->mouseDown({100, 100});
        canvas->mouseDragged({200, 150});
        canvas->mouseUp();
    }

    QAbstractButton* button(const QString& name) const {
        for (auto* b : d.palette()->findChildren<QAbstractButton*>()) {
            if (b->objectName() == name || b->toolTip() == name || b->text() == name) {
                return b;
            }
        }
        return nullptr;
    }

    ScreenDrawing& d = ScreenDrawing::shared();
    int raised = 0;
};

TEST_F(ScreenDrawingTest, NothingHappensWithoutPanels) {
    EXPECT_FALSE(ScreenDrawing::overlayWindowID().has_value());
    d.toggle();
    EXPECT_FALSE(d.drawing);
    d.undo();
    d.clear();
    ScreenDrawing::parkPrepared();
    EXPECT_EQ(raised, 0);
}

std::set<FloatingPanel*> floatingPanels() {
    std::set<FloatingPanel*> panels;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* panel = qobject_cast<FloatingPanel*>(widget)) {
            panels.insert(panel);
        }
    }
    return panels;
}

// First among the tests that make panels: no earlier recording has left any to frame again.
TEST_F(ScreenDrawingTest, PanelsBuiltAheadStayHiddenUntilTheFirstStartFramesThem) {
    const std::set<FloatingPanel*> before = floatingPanels();
    ScreenDrawing::buildAhead();
    std::set<FloatingPanel*> built;
    std::ranges::set_difference(floatingPanels(), before, std::inserter(built, built.end()));
    ASSERT_EQ(built.size(), 2u);
    for (FloatingPanel* panel : built) {
        EXPECT_FALSE(panel->isVisible());
        ASSERT_NE(panel->windowHandle(), nullptr) << "its native window is made";
        EXPECT_FALSE(panel->windowHandle()->isVisible());
    }
    EXPECT_FALSE(ScreenDrawing::overlayWindowID().has_value()) << "no recording's overlay yet";
    ScreenDrawing::buildAhead();
    EXPECT_EQ(floatingPanels().size(), before.size() + 2) << "built once";

    ScreenDrawing::prepare(screen());
    EXPECT_EQ(floatingPanels().size(), before.size() + 2);
    EXPECT_TRUE(built.contains(d.overlay()));
    EXPECT_TRUE(built.contains(d.palette()));
    for (FloatingPanel* panel : built) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowOpacity(), 0.0);
    }
    EXPECT_EQ(d.overlay()->frame(), screen().frame);
    EXPECT_TRUE(d.overlay()->ignoresMouseEvents());
    EXPECT_EQ(d.canvas()->size(), QSize(800, 600));
    const Rect place = d.palette()->frame();
    EXPECT_NEAR(place.midX(), 400, 1);
    EXPECT_NEAR(place.maxY(), 570 - 12, 1);
    ScreenDrawing::parkPrepared();
    d.startDrawing();
    drawLine();
    EXPECT_TRUE(d.hasStrokes);
    EXPECT_TRUE(d.palette()->isVisible());
}

TEST_F(ScreenDrawingTest, PreparedPanelsAreTransparentUntilParked) {
    ScreenDrawing::prepare(screen());
    FloatingPanel* overlay = d.overlay();
    FloatingPanel* palette = d.palette();
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(ScreenDrawing::overlayWindowID().has_value());
    EXPECT_EQ(*ScreenDrawing::overlayWindowID(), overlay->windowNumber());
    EXPECT_EQ(overlay->level(), FloatingPanel::floatingLevel);
    EXPECT_EQ(palette->level(), FloatingPanel::statusLevel);
    for (FloatingPanel* panel : {overlay, palette}) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowOpacity(), 0.0);
    }
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_EQ(overlay->frame(), screen().frame);
    EXPECT_EQ(d.canvas()->size(), QSize(800, 600));

    // Centred, 12 points under the top of the visible area.
    const Rect place = palette->frame();
    EXPECT_NEAR(place.midX(), 400, 1);
    EXPECT_NEAR(place.maxY(), 570 - 12, 1);
    EXPECT_NE(palette->findChild<DraggableHostingView*>(), nullptr) << "dragged by its background";

    // The overlay is never mapped anew during the recording: it stays, empty and letting the mouse through.
    ScreenDrawing::parkPrepared();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_FALSE(palette->isVisible());
    for (FloatingPanel* panel : {overlay, palette}) {
        EXPECT_EQ(panel->windowOpacity(), 1.0);
    }
    EXPECT_FALSE(d.drawing);
}

TEST_F(ScreenDrawingTest, ToggleTakesTheMouseAndListoGivesItBack) {
    ScreenDrawing::prepare(screen());
    ScreenDrawing::parkPrepared();
    FloatingPanel* overlay = d.overlay();

    d.toggle();
    EXPECT_TRUE(d.drawing);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->ignoresMouseEvents());
    EXPECT_TRUE(d.palette()->isVisible());
    EXPECT_EQ(raised, 1);

    // Nothing drawn: "Listo" gives the mouse back; the empty overlay stays mapped.
    button(QStringLiteral("Listo"))->click();
    EXPECT_FALSE(d.drawing);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_FALSE(d.palette()->isVisible());

    // With a drawing it stays up, letting clicks through.
    d.toggle();
    drawLine();
    EXPECT_TRUE(d.hasStrokes);
    d.toggle();
    EXPECT_FALSE(d.drawing);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->ignoresMouseEvents());
    EXPECT_FALSE(d.palette()->isVisible());
}

TEST_F(ScreenDrawingTest, ClearKeepsThePanelsWhileDrawingAndUndoBringsTheDrawingBack) {
    ScreenDrawing::prepare(screen());
    ScreenDrawing::parkPrepared();
    d.startDrawing();
    drawLine();
    button(QStringLiteral("Borrar todo"))->click();
    EXPECT_FALSE(d.hasStrokes);
    EXPECT_TRUE(d.overlay()->isVisible());
    EXPECT_TRUE(d.palette()->isVisible());
    button(QStringLiteral("Deshacer"))->click();
    EXPECT_TRUE(d.hasStrokes);
    EXPECT_EQ(d.canvas()->strokes().size(), 1u);

    // Cleared while not drawing: nothing is left on the overlay, which stays mapped until the teardown.
    d.finishDrawing();
    EXPECT_TRUE(d.overlay()->isVisible());
    d.clear();
    EXPECT_FALSE(d.hasStrokes);
    EXPECT_TRUE(d.overlay()->isVisible());
    ScreenDrawing::teardown();
    EXPECT_EQ(d.overlay(), nullptr);
}

TEST_F(ScreenDrawingTest, PaletteSetsTheSelection) {
    ScreenDrawing::prepare(screen());
    button(QStringLiteral("tool.eraser"))->click();
    EXPECT_EQ(d.tool.get(), Tool::eraser);
    button(QStringLiteral("width.2"))->click();
    EXPECT_EQ(d.widthIndex.get(), 2);
    EXPECT_EQ(d.tool.get(), Tool::eraser) << "a width keeps the tool";
    button(QStringLiteral("color.4"))->click();
    EXPECT_EQ(d.colorIndex.get(), 4);
    EXPECT_EQ(d.tool.get(), Tool::pen) << "a colour ends erasing";
    EXPECT_EQ(d.currentColor(), QColor(0x0A, 0x84, 0xFF));
    EXPECT_EQ(d.currentWidth(), 9);

    for (const Tool tool : ScreenDrawing::allTools) {
        QAbstractButton* b = button(QStringLiteral("tool.") + ScreenDrawing::rawValue(tool));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->toolTip(), ScreenDrawing::title(tool));
        b->click();
        EXPECT_EQ(d.tool.get(), tool);
    }
    EXPECT_NE(button(QStringLiteral("Volver a usar las apps (los dibujos siguen visibles)")), nullptr);
}

TEST_F(ScreenDrawingTest, PrepareAgainStartsBlankOnTheSamePanelsAndTeardownDropsThem) {
    ScreenDrawing::prepare(screen());
    const uint32_t firstID = *ScreenDrawing::overlayWindowID();
    ScreenDrawing::parkPrepared();
    d.startDrawing();
    drawLine();
    d.tool = Tool::laser;
    d.colorIndex = 3;

    // The next recording's start, once after the last one was taken down and once straight over it.
    for (const bool tornDown : {true, false}) {
        SCOPED_TRACE(tornDown ? "after teardown" : "over a drawing");
        if (tornDown) {
            ScreenDrawing::teardown();
        }
        Screen wider = screen();
        wider.frame = Rect(0, 0, 1024, 768);
        ScreenDrawing::prepare(wider);
        EXPECT_FALSE(d.drawing);
        EXPECT_FALSE(d.hasStrokes);
        ASSERT_NE(d.canvas(), nullptr);
        EXPECT_TRUE(d.canvas()->strokes().empty());
        EXPECT_EQ(d.canvas()->size(), QSize(1024, 768));
        d.undo();
        EXPECT_FALSE(d.hasStrokes) << "the last recording's drawing is not in the new canvas's history";
        EXPECT_EQ(*ScreenDrawing::overlayWindowID(), firstID) << "framed again, not built anew";
        EXPECT_TRUE(d.overlay()->ignoresMouseEvents());
        for (FloatingPanel* panel : {d.overlay(), d.palette()}) {
            EXPECT_TRUE(panel->isVisible());
            EXPECT_EQ(panel->windowOpacity(), 0.0);
        }
        ScreenDrawing::parkPrepared();
        d.startDrawing();
        d.tool = Tool::pen;
        drawLine();
        d.tool = Tool::laser;
        EXPECT_TRUE(d.hasStrokes);
    }

    ScreenDrawing::teardown();
    EXPECT_FALSE(ScreenDrawing::overlayWindowID().has_value());
    EXPECT_EQ(d.overlay(), nullptr);
    EXPECT_EQ(d.palette(), nullptr);
    EXPECT_EQ(d.canvas(), nullptr);
    EXPECT_EQ(d.tool.get(), Tool::laser) << "the selection carries over";
    EXPECT_EQ(d.colorIndex.get(), 3);
    d.toggle();
    EXPECT_FALSE(d.drawing);
}

TEST(ScreenDrawingTools, TablesAndShapes) {
    EXPECT_EQ(ScreenDrawing::allTools.size(), 10u);
    int shapes = 0;
    for (const Tool tool : ScreenDrawing::allTools) {
        shapes += ScreenDrawing::isShape(tool) ? 1 : 0;
        EXPECT_FALSE(ScreenDrawing::symbol(tool).isEmpty());
    }
    EXPECT_EQ(shapes, 4);
    EXPECT_EQ(ScreenDrawing::colors()[7], QColor(0x0D, 0x1B, 0x2A));
}

} // namespace
} // namespace zelvo
