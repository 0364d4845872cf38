#include "presenter/ScreenDrawing.h"

#include "presenter/DrawingPalette.h"
#include "theme/DraggableHostingView.h"

namespace zelvo {

QString ScreenDrawing::rawValue(Tool tool) {
    switch (tool) {
    case Tool::pen: return QStringLiteral("pen");
    case Tool::fountain: return QStringLiteral("fountain");
    case Tool::nib: return QStringLiteral("nib");
    case Tool::highlighter: return QStringLiteral("highlighter");
    case Tool::laser: return QStringLiteral("laser");
    case Tool::rect: return QStringLiteral("rect");
    case Tool::ellipse: return QStringLiteral("ellipse");
    case Tool::arrow: return QStringLiteral("arrow");
    case Tool::line: return QStringLiteral("line");
    case Tool::eraser: return QStringLiteral("eraser");
    }
    return {};
}

QString ScreenDrawing::title(Tool tool) {
    switch (tool) {
    case Tool::pen: return QStringLiteral("Bolígrafo");
    case Tool::fountain: return QStringLiteral("Pluma");
    case Tool::nib: return QStringLiteral("Pluma fuente");
    case Tool::highlighter: return QStringLiteral("Resaltador");
    case Tool::laser: return QStringLiteral("Puntero láser");
    case Tool::rect: return QStringLiteral("Rectángulo a mano");
    case Tool::ellipse: return QStringLiteral("Elipse a mano");
    case Tool::arrow: return QStringLiteral("Flecha a mano");
    case Tool::line: return QStringLiteral("Línea a mano");
    case Tool::eraser: return QStringLiteral("Borrador");
    }
    return {};
}

QString ScreenDrawing::symbol(Tool tool) {
    switch (tool) {
    case Tool::pen: return QStringLiteral("pencil.tip");
    case Tool::fountain: return QStringLiteral("pencil.and.scribble");
    case Tool::nib: return QStringLiteral("signature");
    case Tool::highlighter: return QStringLiteral("highlighter");
    case Tool::laser: return QStringLiteral("wand.and.rays");
    case Tool::rect: return QStringLiteral("rectangle");
    case Tool::ellipse: return QStringLiteral("circle");
    case Tool::arrow: return QStringLiteral("arrow.up.right");
    case Tool::line: return QStringLiteral("line.diagonal");
    case Tool::eraser: return QStringLiteral("eraser");
    }
    return {};
}

bool ScreenDrawing::isShape(Tool tool) {
    return tool == Tool::rect || tool == Tool::ellipse || tool == Tool::arrow || tool == Tool::line;
}

const std::array<QColor, 8>& ScreenDrawing::colors() {
    static const std::array<QColor, 8> all{QColor(0xFF, 0x45, 0x3A), QColor(0xFF, 0xD6, 0x0A),
                                           QColor(0x30, 0xD1, 0x58), QColor(0x64, 0xD2, 0xFF),
                                           QColor(0x0A, 0x84, 0xFF), QColor(0xFF, 0x37, 0x5F),
                                           QColor(0xFF, 0xFF, 0xFF), QColor(0x0D, 0x1B, 0x2A)};
    return all;
}

ScreenDrawing& ScreenDrawing::shared() {
    static auto* instance = new ScreenDrawing();
    return *instance;
}

QColor ScreenDrawing::currentColor() const {
    const int64_t index = ((colorIndex.get() % 8) + 8) % 8;
    return colors()[static_cast<std::size_t>(index)];
}

double ScreenDrawing::currentWidth() const {
    const int64_t index = ((widthIndex.get() % 3) + 3) % 3;
    return widths[static_cast<std::size_t>(index)];
}

void ScreenDrawing::prepare(const Screen& screen) { shared().prepareOn(screen); }

std::optional<uint32_t> ScreenDrawing::overlayWindowID() {
    FloatingPanel* overlay = shared().overlay_;
    if (overlay == nullptr) {
        return std::nullopt;
    }
    return overlay->windowNumber();
}

void ScreenDrawing::parkPrepared() { shared().park(); }

void ScreenDrawing::teardown() { shared().tearDown(); }

void ScreenDrawing::prepareOn(const Screen& screen) {
    tearDown();

    FloatingPanel* overlay = spareOverlay_;
    FloatingPanel* palette = sparePalette_;
    spareOverlay_ = nullptr;
    sparePalette_ = nullptr;
    if (overlay == nullptr) {
        overlay = makeOverlay();
    }
    overlay->setIgnoresMouseEvents(true);
    overlay->setFrame(screen.frame);

    auto* canvas = new DrawingView(overlay);
    canvas->setGeometry(0, 0, overlay->width(), overlay->height());
    canvas->show();
    QPointer<ScreenDrawing> self(this);
    canvas->onChange = [self, canvas] {
        if (self) {
            self->hasStrokes = !canvas->strokes().empty();
        }
    };

    if (palette == nullptr) {
        palette = makePalette();
    }
    const QSize fitting = palette->size();
    const Rect visible = screen.visibleFrame;
    palette->setFrame(Rect(visible.midX() - fitting.width() / 2.0, visible.maxY() - fitting.height() - 12,
                           fitting.width(), fitting.height()));

    for (FloatingPanel* panel : {overlay, palette}) {
        panel->setWindowOpacity(0);
        panel->orderFront();
    }
    overlay_ = overlay;
    palette_ = palette;
    canvas_ = canvas;
}

FloatingPanel* ScreenDrawing::makeOverlay() {
    auto* overlay = new FloatingPanel(FloatingPanel::floatingLevel);
    overlay->setAttribute(Qt::WA_TranslucentBackground);
    overlay->setAttribute(Qt::WA_NoSystemBackground);
    overlay->setUnmanaged(true);
    // While drawing it takes the strokes where nothing is drawn yet.
    overlay->setTakesInputWhereItPaintsNothing(true);
    return overlay;
}

FloatingPanel* ScreenDrawing::makePalette() {
    auto* palette = new FloatingPanel(FloatingPanel::statusLevel);
    palette->setAttribute(Qt::WA_TranslucentBackground);
    palette->setAttribute(Qt::WA_NoSystemBackground);
    palette->setMovableByBackground(true);
    auto* host = new DraggableHostingView(new DrawingPalette(*this), palette);
    const QSize fitting = host->fittingSize();
    host->setGeometry(0, 0, fitting.width(), fitting.height());
    palette->resize(fitting);
    return palette;
}

void ScreenDrawing::buildAhead() {
    ScreenDrawing& self = shared();
    if (self.overlay_ != nullptr || self.spareOverlay_ != nullptr || self.sparePalette_ != nullptr) {
        return;
    }
    self.spareOverlay_ = makeOverlay();
    self.sparePalette_ = self.makePalette();
    self.spareOverlay_->windowNumber();
    self.sparePalette_->buildAhead();
}

void ScreenDrawing::park() {
    // The overlay stays mapped, letting the mouse through and painting nothing until something is drawn, up
    // to teardown(): mapped anew while the capture runs, it would start with a copy of the screen, our own
    // panels included, wherever it has not painted yet, and the capture keeps it in the picture.
    if (overlay_ != nullptr) {
        overlay_->setWindowOpacity(1);
    }
    if (palette_ != nullptr) {
        palette_->orderOut();
        palette_->setWindowOpacity(1);
    }
}

void ScreenDrawing::toggle() {
    if (drawing) {
        finishDrawing();
    } else {
        startDrawing();
    }
}

void ScreenDrawing::startDrawing() {
    if (overlay_ == nullptr || palette_ == nullptr) {
        return;
    }
    drawing = true;
    overlay_->setWindowOpacity(1);
    overlay_->setIgnoresMouseEvents(false);
    overlay_->orderFront();
    if (bubblesToFront) {
        bubblesToFront();
    }
    palette_->setWindowOpacity(1);
    palette_->orderFront();
}

void ScreenDrawing::finishDrawing() {
    drawing = false;
    if (overlay_ != nullptr) {
        overlay_->setIgnoresMouseEvents(true);
    }
    if (palette_ != nullptr) {
        palette_->orderOut();
    }
}

void ScreenDrawing::undo() {
    if (canvas_ != nullptr) {
        canvas_->undo();
    }
}

void ScreenDrawing::clear() {
    if (canvas_ == nullptr) {
        return;
    }
    canvas_->clear();
}

void ScreenDrawing::tearDown() {
    drawing = false;
    if (canvas_ != nullptr) {
        canvas_->clear();
        canvas_->onChange = nullptr;
        canvas_->hide();
        // Later, as teardown may run inside one of the canvas's own event handlers.
        canvas_->deleteLater();
    }
    for (FloatingPanel* panel : {overlay_.data(), palette_.data()}) {
        if (panel != nullptr) {
            panel->orderOut();
            panel->setWindowOpacity(1);
        }
    }
    if (overlay_ != nullptr && palette_ != nullptr) {
        for (FloatingPanel* spare : {spareOverlay_.data(), sparePalette_.data()}) {
            if (spare != nullptr) {
                spare->deleteLater();
            }
        }
        spareOverlay_ = overlay_;
        sparePalette_ = palette_;
    }
    overlay_ = nullptr;
    palette_ = nullptr;
    canvas_ = nullptr;
    hasStrokes = false;
}

} // namespace zelvo
