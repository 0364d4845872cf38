#include "presenter/PointerBubble.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace zelvo;

namespace {

constexpr double pi = std::numbers::pi;
// 0.28 + π/5: the live phase at the moment its size factor is exactly 1.
constexpr double restingAge = 0.28 + pi / 5;

QImage drawn(double age, const std::vector<QColor>& colors, double radius = 36.72) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, 200);
    painter.scale(1, -1);
    PointerBubble::draw(painter, QPointF(100, 100), radius, age, colors);
    return image;
}

// The pixel at a y-up angle and distance from the centre (100, 100).
QColor at(const QImage& image, double angle, double distance) {
    const double x = 100 + distance * std::cos(angle);
    const double y = 100 + distance * std::sin(angle);
    return image.pixelColor(static_cast<int>(x), 199 - static_cast<int>(y));
}

} // namespace

TEST(PointerBubble, Visibility) {
    const std::pair<double, bool> cases[] = {{-0.001, false}, {0, true}, {1.5, true}, {3.399, true}, {3.4, false}};
    for (const auto& [age, visible] : cases) {
        EXPECT_EQ(PointerBubble::isVisible(age), visible) << age;
    }
    EXPECT_DOUBLE_EQ(PointerBubble::radiusFraction, 0.034);
}

TEST(PointerBubble, DrawsNothingWhenInvisibleOrWithoutColours) {
    QImage empty(200, 200, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    EXPECT_EQ(drawn(3.4, {Qt::red}), empty);
    EXPECT_EQ(drawn(-0.1, {Qt::red}), empty);
    EXPECT_EQ(drawn(1.0, {}), empty);
    EXPECT_NE(drawn(1.0, {Qt::red}), empty);
}

// Three colours spread round the ring from the angle 2.2 × age, counter-clockwise with y up.
TEST(PointerBubble, RingColoursRadiusAndTurn) {
    const QImage image = drawn(restingAge, {Qt::red, Qt::green, Qt::blue});
    const double start = 2.2 * restingAge + 0.05;
    const double ringMiddle = 36.72 - std::max(0.09 * 36.72, 2.0) / 2;
    const QColor red = at(image, start, ringMiddle);
    const QColor green = at(image, start + 2 * pi / 3, ringMiddle);
    const QColor blue = at(image, start + 4 * pi / 3, ringMiddle);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 60);
    EXPECT_GT(green.green(), 200);
    EXPECT_LT(green.blue(), 60);
    EXPECT_GT(blue.blue(), 200);
    EXPECT_LT(blue.red(), 60);
    // Beyond the glow (1.7 R) nothing; inside the ring a faint disc.
    EXPECT_EQ(at(image, 0.3, 1.7 * 36.72 + 3).alpha(), 0);
    EXPECT_GT(at(image, 0.3, 10).alpha(), 0);
    EXPECT_LT(at(image, 0.3, 10).alpha(), 60);
}

TEST(PointerBubble, FadesOut) {
    const auto strongest = [](const QImage& image) {
        int alpha = 0;
        for (double d = 25; d < 50; d += 0.5) {
            alpha = std::max(alpha, at(image, 1.0, d).alpha());
        }
        return alpha;
    };
    EXPECT_GE(strongest(drawn(restingAge, {Qt::red})), 250);
    // Three quarters through the fade every layer keeps a quarter of its opacity.
    const int fading = strongest(drawn(3.3, {Qt::red}));
    EXPECT_LE(fading, 110);
    EXPECT_GE(fading, 40);
}

TEST(PointerBubble, SamePictureOffTheGuiThread) {
    const QImage reference = drawn(1.2, {Qt::red, Qt::yellow});
    std::array<bool, 8> same{};
    std::vector<std::thread> threads;
    for (bool& s : same) {
        threads.emplace_back([&reference, &s] { s = drawn(1.2, {Qt::red, Qt::yellow}) == reference; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const bool s : same) {
        EXPECT_TRUE(s);
    }
}

TEST(PointerBubble, PaletteColoursComeFromTheHexes) {
    for (const ChameleonPalette palette : {ChameleonPalette::lime, ChameleonPalette::rainbow}) {
        const auto colors = PointerBubble::paletteColors(palette);
        const auto hex = hexes(palette);
        ASSERT_EQ(colors.size(), hex.size());
        ASSERT_FALSE(colors.empty());
        EXPECT_EQ(colors.front().rgb() & 0xffffff, hex.front());
        EXPECT_EQ(colors.front().alpha(), 255);
    }
}
