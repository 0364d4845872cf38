#include "theme/Theme.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zelvo::Theme {

namespace {

QColor rgb(int red, int green, int blue, double opacity = 1.0) {
    QColor color = QColor::fromRgb(red, green, blue);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The usual unsigned parse in base 16: an optional '+' or '-' and at least one digit. A minus sign
// only parses a zero, since nothing else fits an unsigned number.
std::optional<std::uint32_t> parseUnsignedHex(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isHexDigit)) {
        return std::nullopt;
    }
    bool ok = false;
    const std::uint32_t value = text.toUInt(&ok, 16);
    if (!ok || (negative && value != 0)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

const QColor& navy() {
    static const QColor value = rgb(15, 42, 33);
    return value;
}

const QColor& navyDeep() {
    static const QColor value = rgb(10, 29, 22);
    return value;
}

const QColor& bg() {
    return navy();
}

const QColor& surface() {
    static const QColor value = rgb(111, 227, 176, 0.06);
    return value;
}

const QColor& surface2() {
    static const QColor value = rgb(111, 227, 176, 0.12);
    return value;
}

const QColor& border() {
    static const QColor value = rgb(181, 227, 205, 0.16);
    return value;
}

const QColor& muted() {
    static const QColor value = rgb(157, 194, 177);
    return value;
}

const QColor& brand() {
    static const QColor value = rgb(31, 169, 113);
    return value;
}

const QColor& brandDark() {
    static const QColor value = rgb(19, 120, 79);
    return value;
}

const QColor& sky() {
    static const QColor value = rgb(127, 232, 184);
    return value;
}

const QColor& skyBright() {
    static const QColor value = rgb(69, 212, 147);
    return value;
}

const QColor& sand() {
    static const QColor value = rgb(243, 239, 230);
    return value;
}

const QColor& gold() {
    static const QColor value = rgb(233, 196, 142);
    return value;
}

const QColor& amber() {
    return gold();
}

const QColor& mint() {
    static const QColor value = rgb(92, 201, 167);
    return value;
}

const QColor& rec() {
    static const QColor value = rgb(229, 72, 77);
    return value;
}

QLinearGradient gradient(const QRectF& rect) {
    QLinearGradient result(rect.topLeft(), rect.bottomRight());
    result.setColorAt(0.0, brand());
    result.setColorAt(1.0, skyBright());
    return result;
}

const std::array<QColor, 10>& ringColors() {
    static const std::array<QColor, 10> value{
        sky(),
        brand(),
        gold(),
        QColor(Qt::white),
        sand(),
        nsColor(0xFF453A),
        nsColor(0xFF9F0A),
        nsColor(0x30D158),
        nsColor(0xFF375F),
        nsColor(0xBF5AF2),
    };
    return value;
}

QColor nsColor(std::uint32_t hex) {
    return QColor::fromRgb(static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF),
                           static_cast<int>(hex & 0xFF));
}

std::optional<QColor> color(const QString& fromHex) {
    QStringView text(fromHex);
    while (!text.isEmpty() && text.front() == u'#') {
        text = text.mid(1);
    }
    while (!text.isEmpty() && text.back() == u'#') {
        text.chop(1);
    }
    if (text.size() != 6) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> value = parseUnsignedHex(text);
    if (!value) {
        return std::nullopt;
    }
    return nsColor(*value);
}

QString hexString(const QColor& color) {
    if (!color.isValid()) {
        return QString();
    }
    // Extended-range components are clamped so that each one stays two digits.
    const QColor srgb = color.toRgb();
    const auto component = [](float value) {
        return static_cast<unsigned>(std::clamp(std::lround(double(value) * 255.0), 0L, 255L));
    };
    return QString::asprintf("#%02X%02X%02X", component(srgb.redF()), component(srgb.greenF()),
                             component(srgb.blueF()));
}

const QColor& ring(std::int64_t index) {
    const std::int64_t position = ((index % 10) + 10) % 10;
    return ringColors()[static_cast<std::size_t>(position)];
}

QFont systemFont(double size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

QFont headline(double size) {
    return systemFont(size, QFont::Bold);
}

QLabel* plainLabel(const QString& text, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color); // selectable text too
    label->setPalette(palette);
    return label;
}

void paintPanel(QWidget& widget, double radius, const QColor& fill, const QColor& outline) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(outline, 1));
}

} // namespace zelvo::Theme
