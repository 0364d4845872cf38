#include "settings/SettingEnums.h"

#include <cmath>

namespace zelvo {

QString title(RecordMode mode) {
    switch (mode) {
    case RecordMode::screenCam:
        return QStringLiteral("Pantalla + Cámara");
    case RecordMode::screen:
        return QStringLiteral("Pantalla");
    case RecordMode::cam:
        return QStringLiteral("Cámara");
    }
    return {};
}

QString symbol(RecordMode mode) {
    switch (mode) {
    case RecordMode::screenCam:
        return QStringLiteral("rectangle.inset.bottomleading.filled");
    case RecordMode::screen:
        return QStringLiteral("display");
    case RecordMode::cam:
        return QStringLiteral("person.crop.square.fill");
    }
    return {};
}

bool usesScreen(RecordMode mode) {
    return mode != RecordMode::cam;
}

bool usesCamera(RecordMode mode) {
    return mode != RecordMode::screen;
}

double diameter(BubbleSize size) {
    switch (size) {
    case BubbleSize::s:
        return 150;
    case BubbleSize::m:
        return 220;
    case BubbleSize::l:
        return 320;
    }
    return 220;
}

BubbleSize next(BubbleSize size) {
    switch (size) {
    case BubbleSize::s:
        return BubbleSize::m;
    case BubbleSize::m:
        return BubbleSize::l;
    case BubbleSize::l:
        return BubbleSize::s;
    }
    return BubbleSize::m;
}

QString title(BubbleShape shape) {
    switch (shape) {
    case BubbleShape::circle:
        return QStringLiteral("Círculo");
    case BubbleShape::rounded:
        return QStringLiteral("Horizontal");
    case BubbleShape::vertical:
        return QStringLiteral("Vertical");
    }
    return {};
}

Size size(BubbleShape shape, double d) {
    // std::round rounds halves away from zero.
    switch (shape) {
    case BubbleShape::circle:
        return {d, d};
    case BubbleShape::rounded:
        return {std::round(1.33 * d), d};
    case BubbleShape::vertical:
        return {std::round(0.78 * d), std::round(1.3 * d)};
    }
    return {d, d};
}

QString title(RingStyle style) {
    switch (style) {
    case RingStyle::chameleon:
        return QStringLiteral("Camaleón");
    case RingStyle::fine:
        return QStringLiteral("Fino");
    case RingStyle::aurora:
        return QStringLiteral("Aurora");
    case RingStyle::classic:
        return QStringLiteral("Clásico");
    case RingStyle::none:
        return QStringLiteral("Sin borde");
    }
    return {};
}

QString title(RingWeight weight) {
    switch (weight) {
    case RingWeight::hairline:
        return QStringLiteral("Ultrafino");
    case RingWeight::thin:
        return QStringLiteral("Delgado");
    case RingWeight::medium:
        return QStringLiteral("Medio");
    case RingWeight::thick:
        return QStringLiteral("Grueso");
    }
    return {};
}

double factor(RingWeight weight) {
    switch (weight) {
    case RingWeight::hairline:
        return 0.3;
    case RingWeight::thin:
        return 0.55;
    case RingWeight::medium:
        return 1.0;
    case RingWeight::thick:
        return 1.8;
    }
    return 1.0;
}

QString title(ChameleonPalette palette) {
    switch (palette) {
    case ChameleonPalette::lime:
        return QStringLiteral("Lima");
    case ChameleonPalette::neon:
        return QStringLiteral("Neón");
    case ChameleonPalette::ocean:
        return QStringLiteral("Océano");
    case ChameleonPalette::sunset:
        return QStringLiteral("Atardecer");
    case ChameleonPalette::gold:
        return QStringLiteral("Dorado");
    case ChameleonPalette::forest:
        return QStringLiteral("Bosque");
    case ChameleonPalette::silver:
        return QStringLiteral("Plata");
    case ChameleonPalette::rainbow:
        return QStringLiteral("Arcoíris");
    }
    return {};
}

std::span<const uint32_t> hexes(ChameleonPalette palette) {
    static constexpr uint32_t lime[] = {0xD4FF3A, 0xB6F000, 0xEFFF7A, 0x8FE000, 0xC6F432};
    static constexpr uint32_t neon[] = {0x00F0FF, 0xFF2BD6, 0xB6FF00, 0xFFE600, 0x7A5CFF};
    static constexpr uint32_t ocean[] = {0x00C2D1, 0x0A7BBD, 0x5CB6E8, 0x1DE9B6, 0x0D47A1};
    static constexpr uint32_t sunset[] = {0xFF7A18, 0xFF4E6A, 0xFF2D95, 0xA34CFF, 0xFFB347};
    static constexpr uint32_t gold[] = {0xE9C48E, 0xFFF1D0, 0xC9963B, 0xFFFFFF, 0xB8862E};
    static constexpr uint32_t forest[] = {0x2ECC71, 0xA8E063, 0x16A085, 0x5CC9A7, 0xD4FC79};
    static constexpr uint32_t silver[] = {0xFFFFFF, 0xC0C7D0, 0x8A94A6, 0xE8ECF1, 0xA7C0D6};
    static constexpr uint32_t rainbow[] = {0xFF453A, 0xFF9F0A, 0xFFD60A, 0x30D158, 0x64D2FF, 0x0A84FF, 0xBF5AF2};
    switch (palette) {
    case ChameleonPalette::lime:
        return lime;
    case ChameleonPalette::neon:
        return neon;
    case ChameleonPalette::ocean:
        return ocean;
    case ChameleonPalette::sunset:
        return sunset;
    case ChameleonPalette::gold:
        return gold;
    case ChameleonPalette::forest:
        return forest;
    case ChameleonPalette::silver:
        return silver;
    case ChameleonPalette::rainbow:
        return rainbow;
    }
    return lime;
}

bool isSide(PresenterStyle style) {
    return style == PresenterStyle::sideRight || style == PresenterStyle::sideLeft;
}

Size size(VideoQuality quality, Size points, double scale) {
    const double W = points.width;
    const double H = points.height;
    if (!(W > 0) || !std::isfinite(W) || !std::isfinite(H) || !std::isfinite(scale)) {
        return {0, 0};
    }
    double w = 0;
    double h = 0;
    switch (quality) {
    case VideoQuality::fullHD:
        w = 1920;
        h = H * 1920 / W;
        break;
    case VideoQuality::uhd4k:
        w = 3840;
        h = H * 3840 / W;
        break;
    case VideoQuality::retina:
        w = W * scale;
        h = H * scale;
        if (w > 3840) {
            h = h * 3840 / w;
            w = 3840;
        }
        break;
    }
    const auto even = [](double v) { return 2 * std::trunc(std::trunc(v) / 2); };
    return {even(w), even(h)};
}

} // namespace zelvo
