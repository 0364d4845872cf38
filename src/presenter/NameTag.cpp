#include "presenter/NameTag.h"

#include "settings/Prefs.h"

#include <QColorSpace>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zelvo::NameTag {

namespace {

const QColor fillColor = QColor::fromRgbF(0.04f, 0.13f, 0.10f, 0.88f);
const QColor outlineColor = QColor::fromRgbF(0.50f, 0.91f, 0.72f, 0.35f);
const QColor dotColor = QColor::fromRgbF(0.27f, 0.83f, 0.58f, 1.0f);
const QColor nameColor = QColor::fromRgbF(0.95f, 0.94f, 0.90f, 1.0f);
const QColor roleColor = QColor::fromRgbF(0.50f, 0.91f, 0.72f, 1.0f);

// 72 dots per inch: one point of a font is one unit of the picture.
constexpr int dotsPerMeterAt72 = 2835;

QFont systemFont(double points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QImage pointCanvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        image.setDotsPerMeterX(dotsPerMeterAt72);
        image.setDotsPerMeterY(dotsPerMeterAt72);
    }
    return image;
}

} // namespace

std::optional<Text> current() { return current(Prefs::shared()); }

std::optional<Text> current(const Prefs& prefs) {
    const QString name = prefs.presenterName.get().trimmed();
    if (!prefs.showName.get() || name.isEmpty()) {
        return std::nullopt;
    }
    return Text{name, prefs.presenterRole.get().trimmed()};
}

std::optional<Image> image(const QString& name, const QString& role, double size, double maxWidth, double scale) {
    if (!(size > 0) || !(maxWidth > 0) || !(scale > 0) || !std::isfinite(size) || !std::isfinite(maxWidth) ||
        !std::isfinite(scale)) {
        return std::nullopt;
    }
    const double padX = 0.9 * size;
    const double dot = 0.42 * size;
    const double gap = 0.5 * size;
    const bool hasRole = !role.isEmpty();

    const QFont nameFont = systemFont(size, QFont::DemiBold);
    const QFont roleFont = systemFont(0.74 * size, QFont::Medium);
    QImage probe = pointCanvas(1, 1);
    const QFontMetricsF nameMetrics(nameFont, &probe);
    const QFontMetricsF roleMetrics(roleFont, &probe);

    double textW = nameMetrics.horizontalAdvance(name);
    if (hasRole) {
        textW = std::max(textW, roleMetrics.horizontalAdvance(role));
    }
    const double avail = maxWidth - 2 * padX - dot - gap;
    textW = std::min(textW, avail);
    if (textW <= 10) {
        return std::nullopt;
    }
    const double nameH = nameMetrics.height();
    const double roleLineH = roleMetrics.height();
    const double roleH = hasRole ? roleLineH * 0.92 : 0;
    const double w = std::ceil(2 * padX + dot + gap + textW);
    const double h = std::ceil(2 * dot + nameH + roleH);

    const auto pixelsW = static_cast<int>(scale * w);
    const auto pixelsH = static_cast<int>(scale * h);
    QImage canvas = pointCanvas(pixelsW, pixelsH);
    if (canvas.isNull()) {
        return std::nullopt;
    }
    canvas.setColorSpace(QColorSpace::SRgb);
    canvas.fill(Qt::transparent);

    // Points from here on, y up: a y-up rectangle (x, y, rw, rh) becomes (x, h − y − rh).
    const auto flipped = [h](double x, double y, double rw, double rh) { return QRectF(x, h - y - rh, rw, rh); };
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);

    QPainterPath capsule;
    capsule.setFillRule(Qt::WindingFill);
    capsule.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    painter.fillPath(capsule, fillColor);

    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2 - 0.5, h / 2 - 0.5);
    QPen outlinePen(outlineColor);
    outlinePen.setWidthF(1.0);
    painter.strokePath(outline, outlinePen);

    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor);
    painter.drawEllipse(flipped(padX, h / 2 - dot / 2, dot, dot));

    // Text truncated at the tail to the column's width; the name stands above the role.
    const double x = padX + dot + gap;
    double nameY = dot;
    if (hasRole) {
        painter.setFont(roleFont);
        painter.setPen(roleColor);
        painter.drawText(flipped(x, dot, textW, roleLineH), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         roleMetrics.elidedText(role, Qt::ElideRight, textW));
        nameY = dot + roleH;
    }
    painter.setFont(nameFont);
    painter.setPen(nameColor);
    painter.drawText(flipped(x, nameY, textW, nameH), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     nameMetrics.elidedText(name, Qt::ElideRight, textW));
    painter.end();

    return Image{std::move(canvas), Size{w, h}};
}

} // namespace zelvo::NameTag
