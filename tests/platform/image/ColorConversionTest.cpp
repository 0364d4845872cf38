#include "platform/image/ColorConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace zelvo;

namespace {

struct Planes {
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;
    int width;
    int height;
    Planes(int w, int h) : luma(w * h), chroma(w * h / 2), width(w), height(h) {}
    Nv12Target target() { return {luma.data(), width, chroma.data(), width, width, height}; }
    Nv12View view() const { return {luma.data(), width, chroma.data(), width, width, height}; }
};

std::vector<uint8_t> solid(int w, int h, std::array<uint8_t, 3> rgb) {
    std::vector<uint8_t> p(static_cast<std::size_t>(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        p[i * 4 + 0] = rgb[2];
        p[i * 4 + 1] = rgb[1];
        p[i * 4 + 2] = rgb[0];
        p[i * 4 + 3] = 255;
    }
    return p;
}

} // namespace

TEST(ColorConversion, KnownValues) {
    struct Case {
        std::array<uint8_t, 3> rgb;
        YCbCrEncoding encoding;
        std::array<int, 3> ycbcr;
    };
    const Case cases[] = {
        {{255, 255, 255}, {true, true}, {235, 128, 128}},
        {{0, 0, 0}, {true, true}, {16, 128, 128}},
        {{255, 0, 0}, {true, true}, {63, 102, 240}},
        {{0, 0, 255}, {true, true}, {32, 240, 118}},
        {{255, 255, 255}, {true, false}, {255, 128, 128}},
        {{255, 0, 0}, {false, true}, {81, 90, 240}},
    };
    for (const Case& c : cases) {
        const auto pixels = solid(4, 2, c.rgb);
        Planes planes(4, 2);
        bgraToNv12({pixels.data(), 4, 2, 16}, c.encoding, planes.target());
        EXPECT_NEAR(planes.luma[1], c.ycbcr[0], 1) << int(c.rgb[0]) << "," << int(c.rgb[2]);
        EXPECT_NEAR(planes.chroma[0], c.ycbcr[1], 1);
        EXPECT_NEAR(planes.chroma[1], c.ycbcr[2], 1);

        std::vector<uint8_t> back(4 * 2 * 4);
        nv12ToBgra(planes.view(), c.encoding, {back.data(), 4, 2, 16});
        EXPECT_NEAR(back[4 + 2], c.rgb[0], 2);
        EXPECT_NEAR(back[4 + 1], c.rgb[1], 2);
        EXPECT_NEAR(back[4 + 0], c.rgb[2], 2);
        EXPECT_EQ(back[4 + 3], 255);
    }
}

TEST(ColorConversion, ChromaAveragesEachBlock) {
    // Left block red, right block blue; each keeps its own chroma, luma per pixel.
    std::vector<uint8_t> pixels = solid(4, 2, {255, 0, 0});
    for (int row = 0; row < 2; ++row) {
        for (int x = 2; x < 4; ++x) {
            uint8_t* p = &pixels[(row * 4 + x) * 4];
            p[0] = 255;
            p[2] = 0;
        }
    }
    Planes planes(4, 2);
    bgraToNv12({pixels.data(), 4, 2, 16}, {}, planes.target());
    EXPECT_NEAR(planes.chroma[1], 240, 1);
    EXPECT_NEAR(planes.chroma[2], 240, 1);
    EXPECT_NEAR(planes.luma[0], 63, 1);
    EXPECT_NEAR(planes.luma[3], 32, 1);
}
