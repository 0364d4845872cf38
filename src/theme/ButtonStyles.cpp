#include "theme/ButtonStyles.h"

#include "theme/Theme.h"

namespace zelvo {

namespace {

ButtonLook lookOf(const PrimaryButtonStyle& style, bool) {
    ButtonLook look;
    look.font = Theme::systemFont(style.big ? 15 : 13, QFont::DemiBold);
    look.text = Qt::white;
    look.padding = style.big ? QMargins(20, 13, 20, 13) : QMargins(16, 9, 16, 9);
    look.gradientFill = true;
    return look;
}

ButtonLook lookOf(const GhostButtonStyle& style, bool pressed) {
    ButtonLook look;
    look.font = Theme::systemFont(13, QFont::Medium);
    if (style.danger) {
        look.text = Theme::rec();
    } else {
        look.text = Qt::white;
        look.text.setAlphaF(0.9f);
    }
    look.padding = QMargins(14, 8, 14, 8);
    look.fill = pressed ? Theme::surface2() : Theme::surface();
    look.outline = Theme::border();
    return look;
}

ButtonLook lookOf(const ChipStyle& style, bool pressed) {
    ButtonLook look;
    look.font = Theme::systemFont(12, QFont::DemiBold);
    look.text = Qt::white;
    look.padding = QMargins(12, 6, 12, 6);
    look.gradientFill = style.on;
    look.fill = Theme::surface();
    look.outline = style.on ? QColor() : Theme::border();
    look.opacity = pressed ? 0.8 : 1.0;
    look.tabularDigits = true;
    return look;
}

} // namespace

ButtonLook buttonLook(const ButtonStyle& style, bool pressed) {
    return std::visit([pressed](const auto& s) { return lookOf(s, pressed); }, style);
}

} // namespace zelvo
