#include "presenter/PointerBubble.h"

#include "settings/Prefs.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo::PointerBubble {

namespace {

constexpr double popTime = 0.28;
constexpr double fadeTime = 0.4;
constexpr int segments = 96;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QRectF square(QPointF center, double radius) {
    return {center.x() - radius, center.y() - radius, 2 * radius, 2 * radius};
}

} // namespace

bool isVisible(double age) { return age >= 0 && age < duration + fadeTime; }

void draw(QPainter& painter, QPointF center, double radius, double age, const std::vector<QColor>& colors) {
    if (!isVisible(age) || colors.empty()) {
        return;
    }
    constexpr double pi = std::numbers::pi;
    double k = 1;
    double opacity = 1;
    if (age < popTime) {
        const double p = age / popTime;
        k = (1 + 0.12 * std::sin(pi * p)) * (0.55 + 0.45 * (1 - std::pow(1 - p, 3)));
        opacity = std::min(1.8 * p, 1.0);
    } else if (age < duration) {
        k = 1 + 0.035 * std::sin(5 * (age - popTime));
    } else {
        const double f = std::min((age - duration) / fadeTime, 1.0);
        k = (1 + 0.035 * std::sin(5 * (age - popTime))) * (1 + 0.15 * f);
        opacity = 1 - f;
    }
    const double r = radius * k;

    // sRGB components; a colour that cannot be read as RGB draws white.
    std::vector<QColor> ring;
    ring.reserve(colors.size());
    for (const QColor& c : colors) {
        ring.push_back(c.isValid() ? c.toRgb() : QColor(Qt::white));
    }
    const QColor& first = ring.front();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Glow: only between 0.6 R and 1.7 R, fading outwards.
    QRadialGradient glow(center, 1.7 * r, center, 0.6 * r);
    glow.setColorAt(0, withAlpha(first, 0.28 * opacity));
    glow.setColorAt(1, withAlpha(first, 0));
    QPainterPath annulus;
    annulus.setFillRule(Qt::OddEvenFill);
    annulus.addEllipse(square(center, 1.7 * r));
    annulus.addEllipse(square(center, 0.6 * r));
    painter.setBrush(glow);
    painter.drawPath(annulus);

    // Disc.
    painter.setBrush(withAlpha(Qt::white, 0.1 * opacity));
    painter.drawEllipse(square(center, r));
    painter.setBrush(withAlpha(first, 0.1 * opacity));
    painter.drawEllipse(square(center, r));

    // Ring: the colours spread evenly round it, blended, turning at 2.2 rad/s.
    const double w = std::max(0.09 * r, 2.0);
    const double arcRadius = r - w / 2;
    const int n = static_cast<int>(ring.size());
    painter.setBrush(Qt::NoBrush);
    QPen pen;
    pen.setWidthF(w);
    pen.setCapStyle(Qt::FlatCap);
    for (int i = 0; i < segments; ++i) {
        const double f = static_cast<double>(i) / segments;
        const double x = f * n;
        const int j = static_cast<int>(std::floor(x)) % n;
        const int j2 = (j + 1) % n;
        const double u = x - std::floor(x);
        const QColor& a = ring[j];
        const QColor& b = ring[j2];
        pen.setColor(QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * u),
                                      static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * u),
                                      static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * u),
                                      static_cast<float>(opacity)));
        painter.setPen(pen);
        const double theta = 2.2 * age + 2 * pi * f;
        const double span = 2 * pi / segments + 0.01;
        // Qt measures arc angles with y down; negated they run counter-clockwise in the y-up system.
        QPainterPath arc;
        const QRectF box = square(center, arcRadius);
        arc.arcMoveTo(box, -theta * 180 / pi);
        arc.arcTo(box, -theta * 180 / pi, -span * 180 / pi);
        painter.drawPath(arc);
    }
    painter.restore();

    // Highlight.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QPen highlight(withAlpha(Qt::white, 0.45 * opacity));
    highlight.setWidthF(std::max(0.22 * w, 0.8));
    painter.setPen(highlight);
    painter.drawEllipse(square(center, r - w));
    painter.restore();
}

std::vector<QColor> paletteColors() { return paletteColors(Prefs::shared().chameleonPalette.get()); }

std::vector<QColor> paletteColors(ChameleonPalette palette) {
    std::vector<QColor> colors;
    for (const uint32_t hex : hexes(palette)) {
        colors.push_back(QColor::fromRgb((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff));
    }
    return colors;
}

} // namespace zelvo::PointerBubble
