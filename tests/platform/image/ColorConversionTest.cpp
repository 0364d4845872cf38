#include "platform/image/ColorConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Wide rows take the vector path: every pixel against the exact formulas.
TEST(ColorConversion, WideRowsMatchTheFormulas) {
    const int w = 38;
    const int h = 4;
    for (const YCbCrEncoding e : {YCbCrEncoding{true, true}, YCbCrEncoding{false, false}}) {
        const double kr = e.bt709 ? 0.2126 : 0.299;
        const double kb = e.bt709 ? 0.0722 : 0.114;
        const double kg = 1 - kr - kb;
        const double ls = e.videoRange ? 219.0 / 255 : 1.0;
        const double cs = e.videoRange ? 224.0 / 255 : 1.0;
        const double lo = e.videoRange ? 16 : 0;

        Planes planes(w, h);
        for (std::size_t i = 0; i < planes.luma.size(); ++i) {
            planes.luma[i] = static_cast<uint8_t>((i * 37) % 256);
        }
        for (std::size_t i = 0; i < planes.chroma.size(); ++i) {
            planes.chroma[i] = static_cast<uint8_t>((i * 53 + 11) % 256);
        }
        std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * h * 4);
        nv12ToBgra(planes.view(), e, {rgb.data(), w, h, w * 4});
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) {
                // Luma below black reads as black.
                const double y = std::max(planes.luma[row * w + x] - lo, 0.0) / ls;
                const double cb = (planes.chroma[(row / 2) * w + (x & ~1)] - 128) / cs;
                const double cr = (planes.chroma[(row / 2) * w + (x & ~1) + 1] - 128) / cs;
                const double r = y + (2 - 2 * kr) * cr;
                const double b = y + (2 - 2 * kb) * cb;
                const double g = (y - kr * r - kb * b) / kg;
                const uint8_t* p = &rgb[(row * w + x) * 4];
                ASSERT_NEAR(p[2], std::clamp(r, 0.0, 255.0), 1.01) << x << "," << row;
                ASSERT_NEAR(p[1], std::clamp(g, 0.0, 255.0), 1.01) << x << "," << row;
                ASSERT_NEAR(p[0], std::clamp(b, 0.0, 255.0), 1.01) << x << "," << row;
                ASSERT_EQ(p[3], 255);
            }
        }

        for (std::size_t i = 0; i < rgb.size(); ++i) {
            rgb[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>((i * 29 + i / 7) % 256);
        }
        Planes back(w, h);
        bgraToNv12({rgb.data(), w, h, w * 4}, e, back.target());
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[(row * w + x) * 4];
                const double y = lo + ls * (kr * p[2] + kg * p[1] + kb * p[0]);
                ASSERT_NEAR(back.luma[row * w + x], y, 0.51) << x << "," << row;
            }
        }
        for (int row = 0; row < h; row += 2) {
            for (int x = 0; x < w; x += 2) {
                double sum[3] = {0, 0, 0};
                for (const int dy : {0, 1}) {
                    for (const int dx : {0, 1}) {
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += rgb[((row + dy) * w + x + dx) * 4 + c] / 4.0;
                        }
                    }
                }
                const double y = kr * sum[2] + kg * sum[1] + kb * sum[0];
                const double cb = 128 + cs * (sum[0] - y) / (2 - 2 * kb);
                const double cr = 128 + cs * (sum[2] - y) / (2 - 2 * kr);
                ASSERT_NEAR(back.chroma[(row / 2) * w + x], cb, 0.51) << x << "," << row;
                ASSERT_NEAR(back.chroma[(row / 2) * w + x + 1], cr, 0.51) << x << "," << row;
            }
        }
    }
}

TEST(ColorConversion, OnlyTheAskedRows) {
    Planes planes(8, 8);
    std::fill(planes.luma.begin(), planes.luma.end(), 235);
    std::fill(planes.chroma.begin(), planes.chroma.end(), 128);
    std::vector<uint8_t> rgb(8 * 8 * 4, 7);
    // Pixel rows 2 and 3 from the bottom: memory rows 4 and 5; row 1 widens to the chroma pair 6–7.
    nv12ToBgra(planes.view(), {}, {rgb.data(), 8, 8, 32}, 2, 4);
    for (int row = 0; row < 8; ++row) {
        const bool converted = row == 4 || row == 5;
        EXPECT_EQ(rgb[row * 32 + 12], converted ? 255 : 7) << row;
    }
    std::fill(rgb.begin(), rgb.end(), 7);
    nv12ToBgra(planes.view(), {}, {rgb.data(), 8, 8, 32}, 1, 2);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(rgb[row * 32], row >= 6 ? 255 : 7) << row;
    }
}

TEST(ColorConversion, RowBandsGiveTheWholeFrameConversion) {
    const int w = 64, h = 48;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i * 37 + i / 97) % 256);
    }
    const ConstImageView source(pixels.data(), w, h, w * 4);
    const YCbCrEncoding encoding{true, true};

    Planes whole(w, h), banded(w, h);
    bgraToNv12(source, encoding, whole.target());
    // Bands of odd and even heights, y up, covering the frame.
    for (const auto& [bottom, top] : std::vector<std::pair<int, int>>{{0, 7}, {7, 30}, {30, 31}, {31, 48}}) {
        bgraToNv12(source, encoding, banded.target(), bottom, top);
    }
    EXPECT_EQ(banded.luma, whole.luma);
    EXPECT_EQ(banded.chroma, whole.chroma);

    std::vector<uint8_t> back(pixels.size()), backBanded(pixels.size());
    nv12ToBgra(whole.view(), encoding, {back.data(), w, h, w * 4});
    for (const auto& [bottom, top] : std::vector<std::pair<int, int>>{{0, 5}, {5, 6}, {6, 40}, {40, 48}}) {
        nv12ToBgra(whole.view(), encoding, {backBanded.data(), w, h, w * 4}, bottom, top);
    }
    EXPECT_EQ(backBanded, back);
}

// A column range is widened to the eight-pixel groups of the whole row, and converts those pixels
// exactly as the whole row does.
TEST(ColorConversion, OnlyTheAskedColumns) {
    const int w = 44, h = 4;
    Planes planes(w, h);
    for (std::size_t i = 0; i < planes.luma.size(); ++i) {
        planes.luma[i] = static_cast<uint8_t>(16 + i * 7 % 220);
    }
    for (std::size_t i = 0; i < planes.chroma.size(); ++i) {
        planes.chroma[i] = static_cast<uint8_t>(16 + i * 13 % 224);
    }
    std::vector<uint8_t> whole(static_cast<std::size_t>(w) * h * 4);
    nv12ToBgra(planes.view(), {}, {whole.data(), w, h, w * 4});
    struct Case {
        int left, right, firstTouched, endTouched;
    };
    for (const Case& c : {Case{0, 44, 0, 44}, Case{9, 17, 8, 24}, Case{-5, 3, 0, 8}, Case{37, 99, 32, 44},
                          Case{20, 20, 0, 0}, Case{44, 50, 0, 0}}) {
        std::vector<uint8_t> part(whole.size(), 7);
        nv12ToBgra(planes.view(), {}, {part.data(), w, h, w * 4}, 0, h, c.left, c.right);
        for (int x = 0; x < w; ++x) {
            const bool touched = x >= c.firstTouched && x < c.endTouched;
            for (int row = 0; row < h; ++row) {
                const std::size_t at = static_cast<std::size_t>(row * w + x) * 4;
                EXPECT_TRUE(std::equal(&part[at], &part[at] + 4, touched ? &whole[at] : std::array<uint8_t, 4>{7, 7, 7, 7}.data()))
                    << "columns " << c.left << "–" << c.right << ", pixel " << x << " of row " << row;
            }
        }
    }
}

// The vector path gives each pixel exactly the value the per-pixel path gives it (a picture two
// columns wide takes only the latter), whatever the alpha bytes hold: an X picture's are undefined.
TEST(ColorConversion, VectorPathMatchesThePerPixelPath) {
    const int w = 42, h = 6;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint8_t>((i * 131 + i / 5 * 17 + (i * i) % 251) % 256);
    }
    for (const YCbCrEncoding e : {YCbCrEncoding{true, true}, YCbCrEncoding{false, false}, YCbCrEncoding{true, false}}) {
        Planes whole(w, h);
        bgraToNv12({pixels.data(), w, h, w * 4}, e, whole.target());
        for (int x = 0; x < w; x += 2) {
            Planes alone(2, h);
            bgraToNv12({pixels.data() + x * 4, 2, h, w * 4}, e, alone.target());
            for (int row = 0; row < h; ++row) {
                ASSERT_EQ(whole.luma[row * w + x], alone.luma[row * 2]) << x << "," << row;
                ASSERT_EQ(whole.luma[row * w + x + 1], alone.luma[row * 2 + 1]) << x << "," << row;
            }
            for (int row = 0; row < h / 2; ++row) {
                ASSERT_EQ(whole.chroma[row * w + x], alone.chroma[row * 2]) << x << "," << row;
                ASSERT_EQ(whole.chroma[row * w + x + 1], alone.chroma[row * 2 + 1]) << x << "," << row;
            }
        }
    }
}
