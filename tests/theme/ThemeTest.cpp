#include "theme/Theme.h"

#include <gtest/gtest.h>

#include <functional>

namespace zelvo {
namespace {

struct PaletteEntry {
    const char* name;
    std::function<const QColor&()> color;
    int red, green, blue;
    double opacity;
};

TEST(ThemeTest, PaletteHasTheBrandValues) {
    const PaletteEntry entries[] = {
        {"navy", Theme::navy, 15, 42, 33, 1},        {"navyDeep", Theme::navyDeep, 10, 29, 22, 1},
        {"bg", Theme::bg, 15, 42, 33, 1},            {"surface", Theme::surface, 111, 227, 176, 0.06},
        {"surface2", Theme::surface2, 111, 227, 176, 0.12}, {"border", Theme::border, 181, 227, 205, 0.16},
        {"muted", Theme::muted, 157, 194, 177, 1},   {"brand", Theme::brand, 31, 169, 113, 1},
        {"brandDark", Theme::brandDark, 19, 120, 79, 1}, {"sky", Theme::sky, 127, 232, 184, 1},
        {"skyBright", Theme::skyBright, 69, 212, 147, 1}, {"sand", Theme::sand, 243, 239, 230, 1},
        {"gold", Theme::gold, 233, 196, 142, 1},     {"amber", Theme::amber, 233, 196, 142, 1},
        {"mint", Theme::mint, 92, 201, 167, 1},      {"rec", Theme::rec, 229, 72, 77, 1},
    };
    for (const PaletteEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const QColor& color = entry.color();
        // Held as plain RGB: QColor equality also compares how a colour is held.
        EXPECT_EQ(color, color.toRgb());
        // n/255 exactly: n × 257 in sixteen bits.
        EXPECT_EQ(color.rgba64().red(), entry.red * 257);
        EXPECT_EQ(color.rgba64().green(), entry.green * 257);
        EXPECT_EQ(color.rgba64().blue(), entry.blue * 257);
        EXPECT_NEAR(color.alphaF(), entry.opacity, 1.0 / 65535);
    }
    EXPECT_EQ(&Theme::bg(), &Theme::navy());
    EXPECT_EQ(&Theme::amber(), &Theme::gold());
}

TEST(ThemeTest, ColorFromHexFollowsTheUnsignedParse) {
    struct Case {
        const char* text;
        std::optional<unsigned> rgb;
    };
    const Case cases[] = {
        {"1FA971", 0x1FA971},   {"#1FA971", 0x1FA971},   {"1fa971", 0x1FA971}, {"#1fa971", 0x1FA971},
        {"##1FA971", 0x1FA971}, {"1FA971##", 0x1FA971},  {"#1FA971#", 0x1FA971},
        {"+1FA97", 0x01FA97},   {"-00000", 0x000000},    {"-1FA97", std::nullopt},
        {"", std::nullopt},     {"#", std::nullopt},     {"1FA97", std::nullopt}, {"1FA9710", std::nullopt},
        {"1FA97G", std::nullopt}, {"1F A97", std::nullopt}, {" 1FA97", std::nullopt}, {"0x1FA9", std::nullopt},
        {"1F#A97", std::nullopt}, {"++1FA9", std::nullopt}, {"1FA97\u00e9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> color = Theme::color(QString::fromUtf8(c.text));
        ASSERT_EQ(color.has_value(), c.rgb.has_value());
        if (c.rgb) {
            EXPECT_EQ(color->rgba(), 0xFF000000u | *c.rgb);
        }
    }
    EXPECT_EQ(Theme::color("#1FA971")->rgba(), Theme::brand().rgba());
}

TEST(ThemeTest, HexStringRoundTripsEveryComponentValue) {
    for (std::uint32_t v = 0; v < 256; ++v) {
        for (const std::uint32_t value : {v << 16, v << 8, v, (v << 16) | ((255 - v) << 8) | (v ^ 0x5A)}) {
            const QString expected = QString::asprintf("#%06X", value);
            ASSERT_EQ(Theme::hexString(Theme::nsColor(value)), expected);
        }
    }
    EXPECT_EQ(Theme::hexString(Theme::surface()), "#6FE3B0"); // opacity is not part of the text
    EXPECT_EQ(Theme::hexString(QColor()), "");
    EXPECT_EQ(Theme::hexString(QColor::fromHsv(0, 255, 255)), "#FF0000");
    // Components are rounded halves away from zero: 0.5/255 above 127 gives 128.
    EXPECT_EQ(Theme::hexString(QColor::fromRgbF(127.5f / 255, 0, 0)), "#800000");
    EXPECT_EQ(Theme::hexString(QColor::fromRgbF(1.4f, -0.2f, 0.0f, 1.0f)), "#FF0000");
}

TEST(ThemeTest, NsColorIgnoresTheTopByte) {
    EXPECT_EQ(Theme::nsColor(0xAB1FA971), Theme::nsColor(0x001FA971));
    EXPECT_EQ(Theme::nsColor(0xFF000000).rgba(), 0xFF000000u);
    EXPECT_EQ(Theme::nsColor(0x1FA971).alphaF(), 1.0f);
}

TEST(ThemeTest, RingWrapsEveryIndex) {
    const std::array<QRgb, 10> presets = {0xFF7FE8B8, 0xFF1FA971, 0xFFE9C48E, 0xFFFFFFFF, 0xFFF3EFE6,
                                          0xFFFF453A, 0xFFFF9F0A, 0xFF30D158, 0xFFFF375F, 0xFFBF5AF2};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(Theme::ringColors()[i].rgba(), presets[i]) << i;
    }
    const std::pair<std::int64_t, std::size_t> cases[] = {
        {0, 0}, {9, 9}, {10, 0}, {23, 3}, {-1, 9}, {-10, 0}, {-11, 9},
        {INT64_MAX, 7}, {INT64_MIN, 2}, // 9223372036854775807 and -9223372036854775808
    };
    for (const auto& [index, position] : cases) {
        EXPECT_EQ(Theme::ring(index).rgba(), presets[position]) << index;
    }
}

TEST(ThemeTest, GradientRunsCornerToCorner) {
    const QLinearGradient gradient = Theme::gradient(QRectF(10, 20, 120, 40));
    EXPECT_EQ(gradient.start(), QPointF(10, 20));
    EXPECT_EQ(gradient.finalStop(), QPointF(130, 60));
    ASSERT_EQ(gradient.stops().size(), 2);
    EXPECT_EQ(gradient.stops()[0], QGradientStop(0.0, Theme::brand()));
    EXPECT_EQ(gradient.stops()[1], QGradientStop(1.0, Theme::skyBright()));
}

TEST(ThemeTest, HeadlineIsBoldAtTheGivenSize) {
    const QFont font = Theme::headline(22);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(font.pixelSize(), 22);
    EXPECT_FALSE(font.italic());
}

} // namespace
} // namespace zelvo
