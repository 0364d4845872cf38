#include "library/BoardIllustration.h"

#include "theme/ChalkStroke.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelvo {

namespace {

constexpr double kToolSymbol = 15;   // a 13-point symbol
constexpr double kSelectedTool = 26;
constexpr double kToolSpacing = 12;
constexpr double kDot = 11;
constexpr double kDotSpacing = 7;
constexpr double kCamera = 96;

const QColor& boardWhite() {
    static const QColor color = QColor::fromRgbF(0.98f, 0.98f, 0.97f);
    return color;
}

// The hand-writing face; the system's own bold face stands in where it is not installed.
QFont handFont(double size) {
    QFont font;
    font.setFamilies({QStringLiteral("Bradley Hand"), QStringLiteral("Bradley Hand ITC"), QStringLiteral("Z003"),
                      QStringLiteral("URW Chancery L"), QStringLiteral("Comic Neue")});
    font.setStyleHint(QFont::Cursive);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setBold(true);
    return font;
}

void drawSymbol(QPainter& painter, const QString& name, const QColor& tint, const QRectF& frame) {
    const QPixmap pixmap = Icons::pixmap(name, tint, frame.size().toSize(), 2.0);
    painter.drawPixmap(frame, pixmap, QRectF(pixmap.rect()));
}

// Text centred on a point.
void drawHand(QPainter& painter, const QString& text, double size, QPointF centre) {
    const QFont font = handFont(size);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(BoardPreview::ink());
    const double width = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(centre.x() - width / 2, centre.y() - metrics.height() / 2 + metrics.ascent()), text);
}

void drawBubble(QPainter& painter, const QString& text, QPointF centre) {
    const QFontMetricsF metrics(handFont(22));
    const QSizeF padded(metrics.horizontalAdvance(text) + 32, metrics.height() + 16);
    drawHand(painter, text, 22, centre);
    painter.save();
    painter.translate(centre);
    painter.rotate(-4);
    QPen pen(BoardPreview::ink(), 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(-padded.width() / 2, -padded.height() / 2, padded.width(), padded.height()));
    painter.restore();
}

// One pass of a box blur of the alpha channel along rows (or columns), radius r.
void boxBlur(std::vector<float>& alpha, int width, int height, int r, bool rows) {
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    std::vector<float> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& {
            return rows ? alpha[static_cast<size_t>(l * width + i)] : alpha[static_cast<size_t>(i * width + l)];
        };
        double sum = 0;
        for (int i = -r; i <= r; ++i) {
            sum += at(std::clamp(i, 0, length - 1));
        }
        for (int i = 0; i < length; ++i) {
            line[static_cast<size_t>(i)] = static_cast<float>(sum / (2 * r + 1));
            sum += at(std::min(i + r + 1, length - 1)) - at(std::max(i - r, 0));
        }
        for (int i = 0; i < length; ++i) {
            at(i) = line[static_cast<size_t>(i)];
        }
    }
}

} // namespace

const QColor& BoardPreview::ink() {
    static const QColor color = QColor::fromRgbF(0.08f, 0.36f, 0.25f);
    return color;
}

BoardPreview::BoardPreview(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(static_cast<int>(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BoardPreview::sizeHint() const { return QSize(520, static_cast<int>(height)); }

void BoardPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QSizeF(width(), height));
}

BoardPreview::Layout BoardPreview::layout(const QSizeF& size) {
    Layout result;
    result.board = QRectF(QPointF(0, 0), QSizeF(size.width(), height));
    const double stripWidth = kSelectedTool + 16;
    const double stripHeight = kSelectedTool + 5 * kToolSymbol + 5 * kToolSpacing + 16;
    result.toolStrip = QRectF(14, 14, stripWidth, stripHeight);
    const double dotsWidth = 4 * kDot + 3 * kDotSpacing;
    result.dots = QRectF(size.width() - 16 - dotsWidth, 16, dotsWidth, kDot);
    result.mindMapCentre = QPointF(size.width() / 2 + 15, height / 2);
    result.cameraBubble = QRectF(size.width() - 16 - kCamera, height - 16 - kCamera, kCamera, kCamera);
    return result;
}

void BoardPreview::paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                               QPointF offset) {
    // Three box passes of a third of the radius each come close to a Gaussian of that spread.
    const int r = std::max(1, static_cast<int>(std::lround(radius / 3)));
    const int pad = 3 * r + 2;
    const QRectF bounds = shape.boundingRect();
    const QRect area = bounds.adjusted(-pad, -pad, pad, pad).toAlignedRect();
    QImage mask(area.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter shapePainter(&mask);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.translate(-area.topLeft());
        shapePainter.fillPath(shape, Qt::black);
    }
    const int w = mask.width();
    const int h = mask.height();
    std::vector<float> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            alpha[static_cast<size_t>(y * w + x)] = row[x] / 255.0f;
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, w, h, r, true);
        boxBlur(alpha, w, h, r, false);
    }
    QImage shadow(area.size(), QImage::Format_ARGB32_Premultiplied);
    const float a = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float value = alpha[static_cast<size_t>(y * w + x)] * a;
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), static_cast<int>(value * 255 + 0.5f)));
        }
    }
    painter.drawImage(QPointF(area.topLeft()) + offset, shadow);
}

void BoardPreview::paint(QPainter& painter, const QSizeF& size) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const Layout parts = layout(size);

    // The board.
    QPainterPath board;
    board.addRoundedRect(parts.board, 18, 18);
    paintShadow(painter, board, QColor::fromRgbF(0, 0, 0, 0.45f), 30, QPointF(0, 18));
    painter.fillPath(board, boardWhite());

    // The tool strip, the pen selected.
    QPainterPath strip;
    strip.addRoundedRect(parts.toolStrip, 10, 10);
    paintShadow(painter, strip, QColor::fromRgbF(0, 0, 0, 0.08f), 4, QPointF());
    painter.fillPath(strip, Qt::white);
    double y = parts.toolStrip.top() + 8;
    const double centreX = parts.toolStrip.center().x();
    const QRectF selected(centreX - kSelectedTool / 2, y, kSelectedTool, kSelectedTool);
    QPainterPath selectedShape;
    selectedShape.addRoundedRect(selected, 7, 7);
    painter.fillPath(selectedShape, ink());
    drawSymbol(painter, QStringLiteral("pencil.tip"), Qt::white,
               QRectF(selected.center() - QPointF(kToolSymbol / 2, kToolSymbol / 2), QSizeF(kToolSymbol, kToolSymbol)));
    y += kSelectedTool + kToolSpacing;
    for (const char* name : {"eraser", "cursorarrow", "textformat", "square", "photo"}) {
        drawSymbol(painter, QString::fromLatin1(name), Qt::gray,
                   QRectF(centreX - kToolSymbol / 2, y, kToolSymbol, kToolSymbol));
        y += kToolSymbol + kToolSpacing;
    }

    // The colour dots.
    QColor faintGray(Qt::gray);
    faintGray.setAlphaF(0.6f);
    const QColor dots[] = {ink(), Theme::brand(), Theme::sky(), faintGray};
    double x = parts.dots.left();
    painter.setPen(Qt::NoPen);
    for (const QColor& dot : dots) {
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(x, parts.dots.top(), kDot, kDot));
        x += kDot + kDotSpacing;
    }

    // The mind map around the bulb.
    const QPointF c = parts.mindMapCentre;
    drawSymbol(painter, QStringLiteral("lightbulb"), ink(), QRectF(c - QPointF(34, 34), QSizeF(68, 68)));
    drawBubble(painter, QStringLiteral("Ideas"), c + QPointF(-150, -90));
    drawBubble(painter, QStringLiteral("Aprendizaje"), c + QPointF(150, -95));
    drawBubble(painter, QStringLiteral("Personas"), c + QPointF(-150, 40));
    drawBubble(painter, QStringLiteral("Resultados"), c + QPointF(150, 40));
    struct Arrow {
        double angle;
        QPointF offset;
    };
    for (const Arrow& arrow : {Arrow{30, {-75, -55}}, Arrow{-30, {75, -55}}, Arrow{-30, {-75, 20}}, Arrow{30, {75, 20}}}) {
        painter.save();
        painter.translate(c + arrow.offset);
        painter.rotate(arrow.angle);
        drawSymbol(painter, QStringLiteral("arrow.right"), ink(), QRectF(-10, -10, 20, 20));
        painter.restore();
    }
    const QFontMetricsF motto(handFont(30));
    const double mottoHeight = motto.height() + 9;
    const QPointF mottoTop = c + QPointF(0, 120 - mottoHeight / 2);
    drawHand(painter, QStringLiteral("Un mejor futuro"), 30, mottoTop + QPointF(0, motto.height() / 2));
    painter.save();
    painter.translate(mottoTop + QPointF(-100, motto.height()));
    painter.fillPath(ChalkStroke::path(QRectF(0, 0, 200, 9)), Theme::skyBright());
    painter.restore();

    // The presenter's camera bubble.
    const QRectF camera = parts.cameraBubble;
    QPainterPath circle;
    circle.addEllipse(camera);
    paintShadow(painter, circle, QColor::fromRgbF(0, 0, 0, 0.3f), 10, QPointF(0, 6));
    QLinearGradient fill(camera.topLeft(), camera.bottomRight());
    QColor sky = Theme::sky();
    sky.setAlphaF(0.9f);
    fill.setColorAt(0, sky);
    fill.setColorAt(1, Theme::brand());
    painter.fillPath(circle, fill);
    drawSymbol(painter, QStringLiteral("person.fill"), QColor::fromRgbF(1, 1, 1, 0.9f),
               QRectF(camera.center() - QPointF(22, 22), QSizeF(44, 44)));
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(camera);

    painter.restore();
}

} // namespace zelvo
