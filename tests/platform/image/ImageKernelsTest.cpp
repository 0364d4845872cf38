#include "platform/image/ImageKernels.h"
#include "platform/image/ShapeMask.h"
#include "platform/image/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zelvo;

namespace {

// A picture whose pixel (x, y) (y up) holds smooth, distinct values on each channel.
struct Picture {
    int width;
    int height;
    std::vector<uint8_t> bytes;

    Picture(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0) {}
    ImageView view() { return {bytes.data(), width, height, width * 4}; }
    ConstImageView constView() const { return {bytes.data(), width, height, width * 4}; }
    uint8_t* at(int x, int y) { return &bytes[(static_cast<std::size_t>(rowOf(y, height)) * width + x) * 4]; }
    const uint8_t* at(int x, int y) const {
        return &bytes[(static_cast<std::size_t>(rowOf(y, height)) * width + x) * 4];
    }
    static Picture ramp(int w, int h) {
        Picture p(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* px = p.at(x, y);
                px[0] = static_cast<uint8_t>((x * 7) % 256);
                px[1] = static_cast<uint8_t>((y * 5) % 256);
                px[2] = static_cast<uint8_t>((x + y) % 256);
                px[3] = 255;
            }
        }
        return p;
    }
};

// Straightforward bilinear reference: pixel centres at +0.5, edges repeated, y up.
double reference(const Picture& src, double x, double y, int c) {
    const double sx = std::clamp(x - 0.5, 0.0, src.width - 1.0);
    const double sy = std::clamp(y - 0.5, 0.0, src.height - 1.0);
    const int x0 = static_cast<int>(std::floor(sx));
    const int y0 = static_cast<int>(std::floor(sy));
    const int x1 = std::min(x0 + 1, src.width - 1);
    const int y1 = std::min(y0 + 1, src.height - 1);
    const double fx = sx - x0;
    const double fy = sy - y0;
    const double top = src.at(x0, y1)[c] * (1 - fx) + src.at(x1, y1)[c] * fx;
    const double bottom = src.at(x0, y0)[c] * (1 - fx) + src.at(x1, y0)[c] * fx;
    return bottom * (1 - fy) + top * fy;
}

struct ScaleCase {
    const char* name;
    int srcW, srcH;
    PixelRectF from;
    PixelRectF to;
};

} // namespace

// Smooth pictures so the reference is meaningful wherever the values do not wrap around.
TEST(ImageKernels, CropAndScaleMatchesBilinearReference) {
    const ScaleCase cases[] = {
        {"zoom 2x", 64, 48, {8, 12, 32, 24}, {0, 0, 64, 48}},
        {"zoom 1.37 fractional", 64, 48, {5.3, 7.9, 46.7, 35.0}, {0, 0, 64, 48}},
        {"shrink into a part", 64, 48, {0, 0, 64, 48}, {10.4, 3.2, 40.0, 30.0}},
        {"one pixel wide source", 1, 48, {0, 0, 1, 48}, {0, 0, 64, 48}},
        {"identity", 64, 48, {0, 0, 64, 48}, {0, 0, 64, 48}},
    };
    for (const ScaleCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        Picture src(tc.srcW, tc.srcH);
        for (int y = 0; y < tc.srcH; ++y) {
            for (int x = 0; x < tc.srcW; ++x) {
                uint8_t* p = src.at(x, y);
                p[0] = static_cast<uint8_t>(3 * x);
                p[1] = static_cast<uint8_t>(4 * y);
                p[2] = static_cast<uint8_t>(2 * x + 2 * y);
                p[3] = 255;
            }
        }
        Picture dst(64, 48);
        ImageContext ctx;
        drawScaled(ctx, src.constView(), tc.from, dst.view(), tc.to, {0, 0, 64, 48}, Compose::copy);
        const PixelRect covered = tc.to.centres();
        int worst = 0;
        for (int y = covered.y; y < covered.maxY(); ++y) {
            for (int x = covered.x; x < covered.maxX(); ++x) {
                const double sx = tc.from.x + (x + 0.5 - tc.to.x) * tc.from.width / tc.to.width;
                const double sy = tc.from.y + (y + 0.5 - tc.to.y) * tc.from.height / tc.to.height;
                for (int c = 0; c < 3; ++c) {
                    const int diff = std::abs(dst.at(x, y)[c] - static_cast<int>(std::lround(reference(src, sx, sy, c))));
                    worst = std::max(worst, diff);
                }
                EXPECT_EQ(dst.at(x, y)[3], 255);
            }
        }
        EXPECT_LE(worst, 2);
        // Nothing outside the target was written.
        if (covered.x > 0) {
            EXPECT_EQ(dst.at(covered.x - 1, covered.y)[3], 0);
        }
    }
}

// Crops reaching beyond the source and targets beyond the picture: filled or clipped, never read
// or written out of bounds (the pictures sit inside guard bytes that must stay untouched).
TEST(ImageKernels, CropsOutsideTheSourceAreFilledAndClipped) {
    const Picture src = Picture::ramp(40, 30);
    std::vector<uint8_t> guarded(1024 + 40 * 30 * 4 + 1024, 0xAB);
    const ConstImageView srcView(guarded.data() + 1024, 40, 30, 40 * 4);
    std::copy(src.bytes.begin(), src.bytes.end(), guarded.begin() + 1024);
    std::vector<uint8_t> out(1024 + 50 * 20 * 4 + 1024, 0xCD);
    const ImageView dst{out.data() + 1024, 50, 20, 50 * 4};
    ImageContext ctx;
    const PixelRectF crops[] = {{-40, -30, 120, 90}, {30, 25, 40, 30}, {-1e9, 5, 2e9, 10}, {0, 0, 40, 30}};
    const PixelRectF targets[] = {{0, 0, 50, 20}, {-30, -10, 200, 100}, {49.5, 19.5, 10, 10}};
    for (const auto& from : crops) {
        for (const auto& to : targets) {
            for (const Compose mode : {Compose::copy, Compose::sourceOver}) {
                drawScaled(ctx, srcView, from, dst, to, {-5, -5, 60, 30}, mode);
            }
        }
    }
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(out[i], 0xCD);
        ASSERT_EQ(out[out.size() - 1 - i], 0xCD);
        ASSERT_EQ(guarded[i], 0xAB);
    }
    // A crop twice the source's size: the source in the middle, opaque black around it.
    Picture whole(80, 60);
    drawScaled(ctx, src.constView(), {-20, -15, 80, 60}, whole.view(), {0, 0, 80, 60}, {0, 0, 80, 60}, Compose::copy);
    const uint8_t black[4] = {0, 0, 0, 255};
    EXPECT_EQ(0, std::memcmp(whole.at(5, 5), black, 4));
    EXPECT_EQ(0, std::memcmp(whole.at(75, 55), black, 4));
    EXPECT_EQ(0, std::memcmp(whole.at(30, 25), src.at(10, 10), 4));
}

TEST(ImageKernels, SourceOverAndMaskBlend) {
    Picture dst(8, 8);
    fill(dst.view(), {0, 0, 8, 8}, {1, 0, 0}); // red
    Picture src(4, 4);
    for (int i = 0; i < 16; ++i) {
        // Half-transparent blue, premultiplied.
        src.bytes[i * 4 + 0] = 128;
        src.bytes[i * 4 + 3] = 128;
    }
    sourceOver(dst.view(), src.constView(), 2, 2, {0, 0, 8, 5});
    EXPECT_EQ(dst.at(3, 3)[0], 128);
    EXPECT_NEAR(dst.at(3, 3)[2], 127, 1);
    EXPECT_EQ(dst.at(3, 3)[3], 255);
    EXPECT_EQ(dst.at(3, 5)[0], 0) << "outside the clip";
    EXPECT_EQ(dst.at(1, 3)[2], 255) << "outside the source";

    // A mask over the left half: the source replaces the picture there only.
    Picture green(8, 8);
    fill(green.view(), {0, 0, 8, 8}, {0, 1, 0});
    QImage mask(8, 8, QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < 8; ++y) {
        std::memset(mask.scanLine(y), 255, 4);
    }
    const MaskView mv = maskView(mask);
    ImageContext ctx;
    drawScaled(ctx, green.constView(), {0, 0, 8, 8}, dst.view(), {0, 0, 8, 8}, {0, 0, 8, 8}, Compose::mask, &mv);
    EXPECT_EQ(dst.at(1, 6)[1], 255);
    EXPECT_EQ(dst.at(6, 6)[1], 0);
    EXPECT_EQ(dst.at(6, 6)[2], 255);
}

TEST(ImageKernels, BlendWithScaledCopyThroughRadialGradient) {
    // A grey picture; the centre at (100, 100), radii 30 and 50.
    const auto encodeGrey = [](double linear) {
        const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        return static_cast<int>(std::lround(v * 255));
    };
    const auto decodeGrey = [](int v) {
        const double e = v / 255.0;
        return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
    };
    for (const int grey : {0, 17, 128, 200, 255}) {
        SCOPED_TRACE(grey);
        Picture pic(200, 200);
        fill(pic.view(), {0, 0, 200, 200}, {grey / 255.0, grey / 255.0, grey / 255.0});
        Picture flat = pic;
        ImageContext ctx;
        blendWithScaled(ctx, pic.view(), {0, 0, 200, 200}, {100, 100, 30, 50}, 0.22);
        blendWithScaled(ctx, flat.view(), {0, 0, 200, 200}, {100, 100, 30, 50}, 0.22, Light::encoded);
        EXPECT_EQ(pic.at(110, 100)[1], grey) << "inside the inner radius";
        EXPECT_NEAR(pic.at(160, 100)[1], encodeGrey(0.22 * decodeGrey(grey)), 1) << "beyond the outer radius";
        EXPECT_NEAR(pic.at(5, 195)[0], encodeGrey(0.22 * decodeGrey(grey)), 1);
        EXPECT_EQ(pic.at(160, 100)[3], 255);
        // In the edge, 39.5 px out: mask (50 − 39.5) / 20, mixed in linear light.
        const double m = 0.525;
        EXPECT_NEAR(pic.at(139, 100)[2], encodeGrey((m + (1 - m) * 0.22) * decodeGrey(grey)), 2);
        EXPECT_NEAR(flat.at(160, 100)[1], std::lround(0.22 * grey), 1);
    }
    // Every byte within one step of the exact curve, across the factors the spotlight uses.
    for (const double factor : {0.22, 0.4, 0.61, 0.9, 0.999}) {
        Picture line(256, 1);
        for (int i = 0; i < 256; ++i) {
            line.at(i, 0)[0] = line.at(i, 0)[1] = line.at(i, 0)[2] = static_cast<uint8_t>(i);
            line.at(i, 0)[3] = 255;
        }
        ImageContext ctx;
        blendWithScaled(ctx, line.view(), {0, 0, 256, 1}, {-1000, -1000, 1, 2}, factor);
        for (int i = 0; i < 256; ++i) {
            ASSERT_NEAR(line.at(i, 0)[0], encodeGrey(factor * decodeGrey(i)), 1) << factor << " at " << i;
        }
    }
}

// Planes: one byte (luma) or two (chroma) per sample, same mapping as the BGRA kernel.
TEST(ImageKernels, PlaneScalingMatchesBilinearReference) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const int w = 40;
        const int h = 30;
        std::vector<uint8_t> src(static_cast<std::size_t>(w) * h * channels);
        Picture reference4(w, h); // the same values in a BGRA picture, for the reference
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < channels; ++c) {
                    const uint8_t v = static_cast<uint8_t>(c == 0 ? 5 * x + 2 * y : 3 * y + 40);
                    src[(rowOf(y, h) * w + x) * channels + c] = v;
                    reference4.at(x, y)[c] = v;
                }
            }
        }
        std::vector<uint8_t> dst(static_cast<std::size_t>(w) * h * channels, 1);
        ImageContext ctx;
        const PixelRectF from{-5.5, 6.25, 30, 22.5};
        drawScaledPlane(ctx, {src.data(), w, h, w * channels, channels}, from, {dst.data(), w, h, w * channels, channels},
                        {0, 0, double(w), double(h)}, {16, 128});
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double sx = from.x + (x + 0.5) * from.width / w;
                const double sy = from.y + (y + 0.5) * from.height / h;
                for (int c = 0; c < channels; ++c) {
                    const int got = dst[(rowOf(y, h) * w + x) * channels + c];
                    if (sx < 0) {
                        ASSERT_EQ(got, c == 0 ? 16 : 128) << "beyond the source";
                        continue;
                    }
                    worst = std::max(worst, std::abs(got - static_cast<int>(std::lround(reference(reference4, sx, sy, c)))));
                }
            }
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(ImageKernels, ShapeMasks) {
    const QImage ellipse = ShapeMask::ellipse(40, 20);
    ASSERT_EQ(ellipse.size(), QSize(40, 20));
    EXPECT_EQ(ellipse.pixelColor(20, 10).value(), 255);
    EXPECT_EQ(ellipse.pixelColor(0, 0).value(), 0);
    EXPECT_EQ(ellipse.pixelColor(39, 19).value(), 0);

    const QImage rounded = ShapeMask::roundedRect(40, 20, 6);
    EXPECT_EQ(rounded.pixelColor(0, 0).value(), 0);
    EXPECT_EQ(rounded.pixelColor(10, 0).value(), 255);
    EXPECT_EQ(rounded.pixelColor(0, 10).value(), 255);

    const QImage capsule = ShapeMask::capsule(40, 20);
    EXPECT_EQ(capsule.pixelColor(20, 0).value(), 255);
    EXPECT_EQ(capsule.pixelColor(1, 2).value(), 0);
    EXPECT_EQ(capsule.pixelColor(2, 10).value(), 255);

    EXPECT_TRUE(ShapeMask::ellipse(0, 10).isNull());
}
