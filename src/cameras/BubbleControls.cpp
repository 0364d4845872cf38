#include "cameras/BubbleControls.h"

#include "settings/Prefs.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace zelvo {

namespace {

constexpr int outerPad = 6;
constexpr int buttonCount = 4; // S, M, L and close

QColor white(double alpha) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

} // namespace

BubbleControlsModel::BubbleControlsModel() : accent(Theme::sky(), this) {}

void GlassBlur::paint(QPainter& painter, const QPainterPath& shape) {
    painter.fillPath(shape, QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.85f * 0.85f));
}

BubbleControlsView::BubbleControlsView(Prefs& prefs, BubbleControlsModel& model, QWidget* parent)
    : QWidget(parent), prefs_(prefs), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    connect(&prefs_, &ObservableObject::objectWillChange, this, qOverload<>(&QWidget::update));
    connect(&model_, &ObservableObject::objectWillChange, this, [this] {
        updateGeometry();
        update();
    });
}

QSize BubbleControlsView::sizeHint() const {
    const double b = model_.button;
    const double width = buttonCount * b + (buttonCount - 1) * b * 0.12 + 2 * b * 0.13 + 2 * outerPad;
    const double height = b + 2 * b * 0.13 + 2 * outerPad;
    return QSize(static_cast<int>(std::round(width)), static_cast<int>(std::round(height)));
}

QString BubbleControlsView::keyOf(int index) {
    constexpr auto sizes = allCases<BubbleSize>();
    return index < static_cast<int>(sizes.size()) ? rawValue(sizes[static_cast<size_t>(index)]) : QStringLiteral("x");
}

QString BubbleControlsView::helpText(const QString& key) {
    return key == QStringLiteral("x") ? QStringLiteral("Ocultar la cámara") : QStringLiteral("Tamaño ") + key.toUpper();
}

QRectF BubbleControlsView::buttonRect(int index) const {
    const double b = model_.button;
    const double left = outerPad + b * 0.13 + index * (b + b * 0.12);
    const double top = (height() - b) / 2;
    return QRectF(left, top, b, b);
}

std::optional<QString> BubbleControlsView::keyAt(const QPointF& point) const {
    for (int i = 0; i < buttonCount; ++i) {
        const QRectF r = buttonRect(i);
        const QPointF d = point - r.center();
        // The hit area is the circle.
        if (d.x() * d.x() + d.y() * d.y() <= r.width() * r.width() / 4) {
            return keyOf(i);
        }
    }
    return std::nullopt;
}

void BubbleControlsView::setHoverKey(std::optional<QString> key) {
    if (key != hoverKey_) {
        hoverKey_ = std::move(key);
        update();
    }
}

void BubbleControlsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double b = model_.button;
    const QRectF pill = QRectF(rect()).adjusted(outerPad, outerPad, -outerPad, -outerPad);
    const double radius = pill.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(pill, radius, radius);

    // Shadow: black at 0.18, radius 6, 2 points down, as a few widening soft strokes.
    for (int k = 3; k >= 1; --k) {
        QPen pen(QColor::fromRgbF(0, 0, 0, 0.18f / static_cast<float>(k * 2)));
        pen.setWidthF(k * 2.0);
        painter.strokePath(capsule.translated(0, 2), pen);
    }
    painter.fillPath(capsule, QColor::fromRgbF(0, 0, 0, 0.12f));
    GlassBlur::paint(painter, capsule);
    QLinearGradient edge(pill.topLeft(), pill.bottomLeft());
    edge.setColorAt(0, white(0.45));
    edge.setColorAt(1, white(0.08));
    painter.strokePath(capsule, QPen(QBrush(edge), 0.8));

    const QColor accent = model_.accent;
    for (int i = 0; i < buttonCount; ++i) {
        const QRectF r = buttonRect(i);
        const QString key = keyOf(i);
        const bool hovered = hoverKey_ == key;
        if (key == QStringLiteral("x")) {
            if (hovered) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(white(0.16));
                painter.drawEllipse(r);
            }
            const double symbol = b * 0.38;
            const QSize pixels(static_cast<int>(std::round(symbol)), static_cast<int>(std::round(symbol)));
            const QPixmap mark = Icons::pixmap(QStringLiteral("xmark"), white(hovered ? 1.0 : 0.82), pixels,
                                               devicePixelRatioF());
            painter.drawPixmap(QRectF(r.center().x() - symbol / 2, r.center().y() - symbol / 2, symbol, symbol), mark,
                               QRectF(mark.rect()));
            continue;
        }
        const bool selected = rawValue(prefs_.bubbleSize.get()) == key;
        if (selected) {
            // The accent's glow, then the filled circle.
            for (int k = 3; k >= 1; --k) {
                QColor glow = accent;
                glow.setAlphaF(static_cast<float>(0.5 / (k * 2)));
                painter.setPen(Qt::NoPen);
                painter.setBrush(glow);
                const double grow = b * 0.2 * k / 3;
                painter.drawEllipse(r.adjusted(-grow, -grow, grow, grow));
            }
            QColor fill = accent;
            fill.setAlphaF(0.88f);
            painter.setBrush(fill);
            painter.drawEllipse(r);
        } else if (hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(white(0.16));
            painter.drawEllipse(r);
        }
        QFont font = Theme::systemFont(b * 0.44, QFont::Bold);
        painter.setFont(font);
        painter.setPen(selected ? QColor::fromRgbF(0, 0, 0, 0.85f) : white(hovered ? 1.0 : 0.82));
        painter.drawText(r, Qt::AlignCenter, key.toUpper());
    }
}

void BubbleControlsView::mouseMoveEvent(QMouseEvent* event) {
    setHoverKey(keyAt(event->position()));
}

void BubbleControlsView::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void BubbleControlsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::optional<QString> key = keyAt(event->position());
    if (!key) {
        return;
    }
    if (*key == QStringLiteral("x")) {
        if (model_.onClose) {
            model_.onClose();
        }
        return;
    }
    for (const BubbleSize size : allCases<BubbleSize>()) {
        if (rawValue(size) == *key && model_.onSize) {
            model_.onSize(size);
        }
    }
}

void BubbleControlsView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (model_.onHover) {
        model_.onHover(true);
    }
}

void BubbleControlsView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHoverKey(std::nullopt);
    if (model_.onHover) {
        model_.onHover(false);
    }
}

bool BubbleControlsView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto key = keyAt(help->pos())) {
            QToolTip::showText(help->globalPos(), helpText(*key), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace zelvo
