#include "theme/Island.h"

namespace zelvo::Island {

const QColor& bg() {
    static const QColor color(35, 35, 41);
    return color;
}

const QColor& hover() {
    static const QColor color(46, 45, 57);
    return color;
}

const QColor& active() {
    static const QColor color(64, 62, 106);
    return color;
}

const QColor& activeText() {
    static const QColor color(224, 223, 255);
    return color;
}

const QColor& text() {
    static const QColor color(227, 227, 232);
    return color;
}

const QColor& muted() {
    static const QColor color(138, 138, 150);
    return color;
}

const QColor& sep() {
    static const QColor color(54, 53, 63);
    return color;
}

} // namespace zelvo::Island
