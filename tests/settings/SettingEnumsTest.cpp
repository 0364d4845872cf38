#include "settings/SettingEnums.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace zelvo {
namespace {

template <class E>
std::vector<QString> rawValues() {
    std::vector<QString> out;
    for (E value : allCases<E>()) {
        out.push_back(rawValue(value));
    }
    return out;
}

template <class E>
void expectRoundTrip() {
    for (E value : allCases<E>()) {
        EXPECT_EQ(fromRaw<E>(rawValue(value)), value) << rawValue(value).toStdString();
    }
}

TEST(SettingEnums, RawValuesInDeclarationOrder) {
    using L = std::vector<QString>;
    EXPECT_EQ(rawValues<RecordMode>(), (L{"screenCam", "screen", "cam"}));
    EXPECT_EQ(rawValues<BubbleSize>(), (L{"s", "m", "l"}));
    EXPECT_EQ(rawValues<BubbleShape>(), (L{"circle", "rounded", "vertical"}));
    EXPECT_EQ(rawValues<RingStyle>(), (L{"chameleon", "fine", "aurora", "classic", "none"}));
    EXPECT_EQ(rawValues<RingWeight>(), (L{"hairline", "thin", "medium", "thick"}));
    EXPECT_EQ(rawValues<ChameleonPalette>(),
              (L{"lime", "neon", "ocean", "sunset", "gold", "forest", "silver", "rainbow"}));
    EXPECT_EQ(rawValues<PresenterStyle>(), (L{"full", "framed", "sideRight", "sideLeft"}));
    EXPECT_EQ(rawValues<VideoQuality>(), (L{"fullHD", "retina", "uhd4k"}));

    expectRoundTrip<RecordMode>();
    expectRoundTrip<BubbleSize>();
    expectRoundTrip<BubbleShape>();
    expectRoundTrip<RingStyle>();
    expectRoundTrip<RingWeight>();
    expectRoundTrip<ChameleonPalette>();
    expectRoundTrip<PresenterStyle>();
    expectRoundTrip<VideoQuality>();
    EXPECT_EQ(id(RingStyle::aurora), "aurora");
}

TEST(SettingEnums, FromRawIsExactAndCaseSensitive) {
    for (const char* text : {"ScreenCam", "screencam", "", " screen", "screen ", "camera"}) {
        EXPECT_FALSE(fromRaw<RecordMode>(QString::fromUtf8(text)).has_value()) << text;
    }
    EXPECT_FALSE(fromRaw<BubbleSize>(QStringLiteral("M")).has_value());
    EXPECT_FALSE(fromRaw<PresenterStyle>(QStringLiteral("sideright")).has_value());
    EXPECT_FALSE(fromRaw<VideoQuality>(QStringLiteral("UHD4K")).has_value());
    EXPECT_EQ(fromRaw<VideoQuality>(QStringLiteral("uhd4k")), VideoQuality::uhd4k);
}

TEST(SettingEnums, RecordModeValues) {
    struct Row {
        RecordMode mode;
        const char* title;
        const char* symbol;
        bool screen;
        bool camera;
    };
    const Row rows[] = {
        {RecordMode::screenCam, "Pantalla + Cámara", "rectangle.inset.bottomleading.filled", true, true},
        {RecordMode::screen, "Pantalla", "display", true, false},
        {RecordMode::cam, "Cámara", "person.crop.square.fill", false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(title(row.mode), QString::fromUtf8(row.title));
        EXPECT_EQ(symbol(row.mode), QString::fromUtf8(row.symbol));
        EXPECT_EQ(usesScreen(row.mode), row.screen);
        EXPECT_EQ(usesCamera(row.mode), row.camera);
    }
}

TEST(SettingEnums, TitlesAndFactors) {
    EXPECT_EQ(title(BubbleShape::circle), QString::fromUtf8("Círculo"));
    EXPECT_EQ(title(BubbleShape::rounded), "Horizontal");
    EXPECT_EQ(title(BubbleShape::vertical), "Vertical");

    const std::vector<QString> ringTitles{QString::fromUtf8("Camaleón"), "Fino", "Aurora",
                                          QString::fromUtf8("Clásico"), "Sin borde"};
    for (RingStyle style : allCases<RingStyle>()) {
        EXPECT_EQ(title(style), ringTitles.at(static_cast<std::size_t>(style)));
    }

    const std::vector<std::tuple<RingWeight, QString, double>> weights{
        {RingWeight::hairline, "Ultrafino", 0.3},
        {RingWeight::thin, "Delgado", 0.55},
        {RingWeight::medium, "Medio", 1.0},
        {RingWeight::thick, "Grueso", 1.8},
    };
    for (const auto& [weight, name, f] : weights) {
        EXPECT_EQ(title(weight), name);
        EXPECT_EQ(factor(weight), f);
    }

    for (PresenterStyle style : allCases<PresenterStyle>()) {
        EXPECT_EQ(isSide(style), style == PresenterStyle::sideRight || style == PresenterStyle::sideLeft);
    }
}

TEST(SettingEnums, Palettes) {
    const std::vector<std::pair<ChameleonPalette, const char*>> titles{
        {ChameleonPalette::lime, "Lima"},       {ChameleonPalette::neon, "Neón"},
        {ChameleonPalette::ocean, "Océano"},    {ChameleonPalette::sunset, "Atardecer"},
        {ChameleonPalette::gold, "Dorado"},     {ChameleonPalette::forest, "Bosque"},
        {ChameleonPalette::silver, "Plata"},    {ChameleonPalette::rainbow, "Arcoíris"},
    };
    for (const auto& [palette, name] : titles) {
        EXPECT_EQ(title(palette), QString::fromUtf8(name));
        EXPECT_EQ(hexes(palette).size(), palette == ChameleonPalette::rainbow ? 7u : 5u);
        for (uint32_t colour : hexes(palette)) {
            EXPECT_LE(colour, 0xFFFFFFu);
        }
    }
    const auto lime = hexes(ChameleonPalette::lime);
    EXPECT_EQ(std::vector<uint32_t>(lime.begin(), lime.end()),
              (std::vector<uint32_t>{0xD4FF3A, 0xB6F000, 0xEFFF7A, 0x8FE000, 0xC6F432}));
    const auto rainbow = hexes(ChameleonPalette::rainbow);
    EXPECT_EQ(rainbow.front(), 0xFF453Au);
    EXPECT_EQ(rainbow.back(), 0xBF5AF2u);
    EXPECT_EQ(hexes(ChameleonPalette::ocean)[4], 0x0D47A1u);
}

TEST(SettingEnums, BubbleSizesAndShapes) {
    EXPECT_EQ(next(BubbleSize::s), BubbleSize::m);
    EXPECT_EQ(next(BubbleSize::m), BubbleSize::l);
    EXPECT_EQ(next(BubbleSize::l), BubbleSize::s);

    // Every shape at every size, halves rounded away from zero (1.33 × 150 = 199.5 → 200).
    const std::vector<std::tuple<BubbleShape, BubbleSize, Size>> rows{
        {BubbleShape::circle, BubbleSize::s, {150, 150}},   {BubbleShape::circle, BubbleSize::m, {220, 220}},
        {BubbleShape::circle, BubbleSize::l, {320, 320}},   {BubbleShape::rounded, BubbleSize::s, {200, 150}},
        {BubbleShape::rounded, BubbleSize::m, {293, 220}},  {BubbleShape::rounded, BubbleSize::l, {426, 320}},
        {BubbleShape::vertical, BubbleSize::s, {117, 195}}, {BubbleShape::vertical, BubbleSize::m, {172, 286}},
        {BubbleShape::vertical, BubbleSize::l, {250, 416}},
    };
    for (const auto& [shape, bubble, expected] : rows) {
        EXPECT_EQ(size(shape, diameter(bubble)), expected)
            << rawValue(shape).toStdString() << " " << rawValue(bubble).toStdString();
    }
}

TEST(SettingEnums, VideoQualitySize) {
    struct Row {
        VideoQuality quality;
        Size points;
        double scale;
        Size pixels;
    };
    const Row rows[] = {
        {VideoQuality::retina, {1512, 982}, 2, {3024, 1964}},
        {VideoQuality::fullHD, {1512, 982}, 2, {1920, 1246}},
        {VideoQuality::uhd4k, {1512, 982}, 2, {3840, 2492}},
        {VideoQuality::retina, {2560, 1440}, 2, {3840, 2160}},
        {VideoQuality::retina, {1366, 768}, 1, {1366, 768}},
        {VideoQuality::fullHD, {1366, 768}, 1, {1920, 1078}},
        // Exactly 3840 wide: the height is not rescaled.
        {VideoQuality::retina, {1920, 1080}, 2, {3840, 2160}},
        {VideoQuality::retina, {1921, 1080}, 2, {3840, 2158}},
        // Odd native sizes go down to even.
        {VideoQuality::retina, {1365, 767}, 1, {1364, 766}},
        {VideoQuality::fullHD, {0, 1080}, 1, {0, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(size(row.quality, row.points, row.scale), row.pixels)
            << rawValue(row.quality).toStdString() << " " << row.points.width << "x" << row.points.height;
    }
}

} // namespace
} // namespace zelvo
