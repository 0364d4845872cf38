#include "presenter/DrawingPalette.h"

#include "presenter/ScreenDrawing.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <utility>

namespace zelvo {

namespace {

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// A button drawn by a function of its painter and bounds; it repaints whenever the drawing selection
// changes, so every look below reads the current selection.
class PaletteButton : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const QRectF&)>;

    PaletteButton(ScreenDrawing& drawing, QSize size, Painter paint, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), size_(size), paint_(std::move(paint)) {
        setFixedSize(size);
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        connect(this, &QAbstractButton::clicked, this, std::move(action));
        connect(&drawing, &ObservableObject::objectWillChange, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, QRectF(rect()));
    }

private:
    QSize size_;
    Painter paint_;
};

void drawSymbol(QPainter& painter, const QRectF& bounds, const QString& symbol, double size) {
    const QSize pixels(qRound(size), qRound(size));
    const QPixmap icon = Icons::pixmap(symbol, Qt::white, pixels, painter.device()->devicePixelRatioF());
    if (!icon.isNull()) {
        painter.drawPixmap(QRectF(bounds.center() - QPointF(size / 2, size / 2), QSizeF(size, size)), icon,
                           QRectF(icon.rect()));
    }
}

QWidget* row(QWidget* parent, int spacing) {
    auto* group = new QWidget(parent);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return group;
}

QWidget* divider(QWidget* parent) {
    class Divider : public QWidget {
    public:
        explicit Divider(QWidget* p) : QWidget(p) { setFixedSize(1, 24); }

    protected:
        void paintEvent(QPaintEvent* /*event*/) override { QPainter(this).fillRect(rect(), white(0.2)); }
    };
    return new Divider(parent);
}

QWidget* toolGroup(ScreenDrawing& d, std::initializer_list<ScreenDrawing::Tool> tools, QWidget* parent) {
    QWidget* group = row(parent, 3);
    for (const ScreenDrawing::Tool tool : tools) {
        auto* button = new PaletteButton(
            d, QSize(32, 32),
            [&d, tool](QPainter& painter, const QRectF& bounds) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(d.tool.get() == tool ? Theme::brand() : white(0.07));
                painter.drawEllipse(bounds);
                drawSymbol(painter, bounds, ScreenDrawing::symbol(tool), 16);
            },
            [&d, tool] { d.tool = tool; }, group);
        button->setToolTip(ScreenDrawing::title(tool));
        button->setObjectName(QStringLiteral("tool.") + ScreenDrawing::rawValue(tool));
        group->layout()->addWidget(button);
    }
    return group;
}

QWidget* colorDots(ScreenDrawing& d, QWidget* parent) {
    QWidget* group = row(parent, 5);
    for (int64_t i = 0; i < static_cast<int64_t>(ScreenDrawing::colors().size()); ++i) {
        auto* button = new PaletteButton(
            d, QSize(26, 26),
            [&d, i](QPainter& painter, const QRectF& bounds) {
                const QPointF centre = bounds.center();
                painter.setPen(Qt::NoPen);
                painter.setBrush(ScreenDrawing::colors()[static_cast<std::size_t>(i)]);
                painter.drawEllipse(centre, 10, 10);
                const double line = d.colorIndex.get() == i ? 2.5 : 0.5;
                painter.setPen(QPen(Qt::white, line));
                painter.setBrush(Qt::NoBrush);
                painter.drawEllipse(centre, 13 - line / 2, 13 - line / 2);
            },
            [&d, i] {
                d.colorIndex = i;
                if (d.tool.get() == ScreenDrawing::Tool::eraser) {
                    d.tool = ScreenDrawing::Tool::pen;
                }
            },
            group);
        button->setObjectName(QStringLiteral("color.%1").arg(i));
        group->layout()->addWidget(button);
    }
    return group;
}

QWidget* widthDots(ScreenDrawing& d, QWidget* parent) {
    QWidget* group = row(parent, 2);
    for (int64_t i = 0; i < static_cast<int64_t>(ScreenDrawing::widths.size()); ++i) {
        auto* button = new PaletteButton(
            d, QSize(26, 26),
            [&d, i](QPainter& painter, const QRectF& bounds) {
                painter.setPen(Qt::NoPen);
                if (d.widthIndex.get() == i) {
                    painter.setBrush(white(0.18));
                    painter.drawEllipse(bounds);
                }
                const double dot = 4 + 4 * static_cast<double>(i);
                painter.setBrush(Qt::white);
                painter.drawEllipse(bounds.center(), dot / 2, dot / 2);
            },
            [&d, i] { d.widthIndex = i; }, group);
        button->setObjectName(QStringLiteral("width.%1").arg(i));
        group->layout()->addWidget(button);
    }
    return group;
}

QAbstractButton* iconButton(ScreenDrawing& d, const QString& symbol, const QString& help, std::function<void()> action,
                            QWidget* parent) {
    auto* button = new PaletteButton(
        d, QSize(30, 30), [symbol](QPainter& painter, const QRectF& bounds) { drawSymbol(painter, bounds, symbol, 16); },
        std::move(action), parent);
    button->setToolTip(help);
    return button;
}

QAbstractButton* doneButton(ScreenDrawing& d, QWidget* parent) {
    const QFont font = Theme::systemFont(13, QFont::DemiBold);
    const QString text = QStringLiteral("Listo");
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text) + 28, metrics.height() + 16);
    auto* button = new PaletteButton(
        d, size,
        [font, text](QPainter& painter, const QRectF& bounds) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::brand());
            painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
            painter.setPen(Qt::white);
            painter.setFont(font);
            painter.drawText(bounds, Qt::AlignCenter, text);
        },
        [&d] { d.finishDrawing(); }, parent);
    button->setText(text);
    button->setToolTip(QStringLiteral("Volver a usar las apps (los dibujos siguen visibles)"));
    return button;
}

} // namespace

DrawingPalette::DrawingPalette(ScreenDrawing& drawing, QWidget* parent) : QWidget(parent), d(drawing) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(outerMargin + 10, outerMargin + 8, outerMargin + 10, outerMargin + 8);
    using Tool = ScreenDrawing::Tool;
    layout->addWidget(toolGroup(d, {Tool::pen, Tool::fountain, Tool::nib, Tool::highlighter, Tool::laser}, this));
    layout->addWidget(divider(this));
    layout->addWidget(toolGroup(d, {Tool::rect, Tool::ellipse, Tool::arrow, Tool::line}, this));
    layout->addWidget(divider(this));
    layout->addWidget(toolGroup(d, {Tool::eraser}, this));
    layout->addWidget(divider(this));
    layout->addWidget(colorDots(d, this));
    layout->addWidget(divider(this));
    layout->addWidget(widthDots(d, this));
    layout->addWidget(divider(this));
    layout->addWidget(iconButton(d, QStringLiteral("arrow.uturn.backward"), QStringLiteral("Deshacer"),
                                 [this] { d.undo(); }, this));
    layout->addWidget(
        iconButton(d, QStringLiteral("trash"), QStringLiteral("Borrar todo"), [this] { d.clear(); }, this));
    layout->addWidget(doneButton(d, this));
    for (int i = 0; i < layout->count(); ++i) {
        layout->setAlignment(layout->itemAt(i)->widget(), Qt::AlignVCenter);
    }
    setFixedSize(layout->sizeHint());
}

void DrawingPalette::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin);
    const double radius = capsule.height() / 2;

    // A soft shadow below the capsule (black 45 %, about 14 points of blur, 6 points down), in layers.
    painter.setPen(Qt::NoPen);
    constexpr int layers = 7;
    for (int i = layers; i >= 1; --i) {
        const double spread = 14.0 * i / layers;
        QColor shade(Qt::black);
        shade.setAlphaF(static_cast<float>(0.45 / layers));
        painter.setBrush(shade);
        const QRectF box = capsule.translated(0, 6).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }

    QColor fill = Theme::navy();
    fill.setAlphaF(0.96f);
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(0.14), 1));
    painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace zelvo
