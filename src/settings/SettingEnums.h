#pragma once

#include "platform/geometry/Geometry.h"

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace zelvo {

// The closed choices of the user's set-up. Each type is stored under its raw value, the case name
// spelled exactly as below. Every type is used the same way:
//   rawValue(RecordMode::screen)        → "screen"
//   fromRaw<RecordMode>(text)           → the case whose name equals text exactly, else nullopt
//   allCases<RecordMode>()              → the cases in declaration order
// plus the free functions of each type's own values (title, diameter, size …). Pure values, any thread.

enum class RecordMode { screenCam, screen, cam };
enum class BubbleSize { s, m, l };
enum class BubbleShape { circle, rounded, vertical };
enum class RingStyle { chameleon, fine, aurora, classic, none };
enum class RingWeight { hairline, thin, medium, thick };
enum class ChameleonPalette { lime, neon, ocean, sunset, gold, forest, silver, rainbow };
enum class PresenterStyle { full, framed, sideRight, sideLeft };
enum class VideoQuality { fullHD, retina, uhd4k };

// The case names of each type, in declaration order.
template <class E>
struct EnumNames;

template <>
struct EnumNames<RecordMode> {
    static constexpr std::array<const char*, 3> names{"screenCam", "screen", "cam"};
};
template <>
struct EnumNames<BubbleSize> {
    static constexpr std::array<const char*, 3> names{"s", "m", "l"};
};
template <>
struct EnumNames<BubbleShape> {
    static constexpr std::array<const char*, 3> names{"circle", "rounded", "vertical"};
};
template <>
struct EnumNames<RingStyle> {
    static constexpr std::array<const char*, 5> names{"chameleon", "fine", "aurora", "classic", "none"};
};
template <>
struct EnumNames<RingWeight> {
    static constexpr std::array<const char*, 4> names{"hairline", "thin", "medium", "thick"};
};
template <>
struct EnumNames<ChameleonPalette> {
    static constexpr std::array<const char*, 8> names{"lime",   "neon",   "ocean",  "sunset",
                                                      "gold",   "forest", "silver", "rainbow"};
};
template <>
struct EnumNames<PresenterStyle> {
    static constexpr std::array<const char*, 4> names{"full", "framed", "sideRight", "sideLeft"};
};
template <>
struct EnumNames<VideoQuality> {
    static constexpr std::array<const char*, 3> names{"fullHD", "retina", "uhd4k"};
};

template <class E>
concept SettingEnum = requires { EnumNames<E>::names; };

template <SettingEnum E>
QString rawValue(E value) {
    return QLatin1String(EnumNames<E>::names[static_cast<std::size_t>(value)]);
}

// Exact, case-sensitive match against the case names.
template <SettingEnum E>
std::optional<E> fromRaw(QStringView raw) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (raw == QLatin1String(names[i])) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

template <SettingEnum E>
constexpr auto allCases() {
    constexpr std::size_t count = EnumNames<E>::names.size();
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<E, count>{static_cast<E>(I)...};
    }(std::make_index_sequence<count>{});
}

// Identity for list views: the raw value (RecordMode, BubbleSize, BubbleShape, RingStyle, RingWeight,
// ChameleonPalette).
template <SettingEnum E>
    requires(!std::is_same_v<E, PresenterStyle> && !std::is_same_v<E, VideoQuality>)
QString id(E value) {
    return rawValue(value);
}

QString title(RecordMode mode);
// Name of the icon (resources/icons) that stands for the mode.
QString symbol(RecordMode mode);
bool usesScreen(RecordMode mode);
bool usesCamera(RecordMode mode);

// Diameter of a round bubble, points.
double diameter(BubbleSize size);
// s → m → l → s.
BubbleSize next(BubbleSize size);

QString title(BubbleShape shape);
// Width and height in points of a bubble of this shape for a BubbleSize diameter d.
Size size(BubbleShape shape, double d);

QString title(RingStyle style);

QString title(RingWeight weight);
// Multiplies the ring widths of the ring styles.
double factor(RingWeight weight);

QString title(ChameleonPalette palette);
// Opaque colours 0xRRGGBB; five per palette, seven for rainbow.
std::span<const uint32_t> hexes(ChameleonPalette palette);

bool isSide(PresenterStyle style);

// Pixel size of the recorded video for a display of the given size in points and backing scale:
// both even whole numbers. The width must be positive and finite; otherwise the result is 0×0.
Size size(VideoQuality quality, Size points, double scale);

} // namespace zelvo
