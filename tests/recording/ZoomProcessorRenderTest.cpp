#include "recording/ZoomProcessor.h"

#include "platform/core/HostClock.h"
#include "platform/image/ColorConversion.h"
#include "platform/image/Views.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace zelvo;

namespace {

using Bubble = ZoomProcessor::BubbleInfo;
using Pixel = std::array<int, 4>; // B, G, R, A

constexpr int W = 1920;
constexpr int H = 1080;

// 20-pixel blocks, each of its own colour, so a probe at a block's middle reads one exact value.
Pixel blockColour(int x, int y) {
    const int bx = x / 20;
    const int by = y / 20;
    return {(bx * 37 + by * 11) & 255, (bx * 13 + by * 71) & 255, (bx * 5 + by * 29 + 17) & 255, 255};
}

PixelBufferRef frame(int w = W, int h = H, std::optional<Pixel> solid = std::nullopt) {
    PixelBufferRef buffer = PixelBuffer::allocate(w, h, PixelFormat::bgra);
    for (int row = 0; row < h; ++row) {
        uint8_t* p = buffer->data() + static_cast<std::ptrdiff_t>(row) * buffer->stride();
        for (int x = 0; x < w; ++x) {
            const Pixel c = solid ? *solid : blockColour(x, h - 1 - row);
            for (int i = 0; i < 4; ++i) {
                p[x * 4 + i] = static_cast<uint8_t>(c[i]);
            }
        }
    }
    return buffer;
}

// The pixel at (x, y), y up.
Pixel probe(const PixelBuffer& b, int x, int y) {
    const uint8_t* p = b.data() + static_cast<std::ptrdiff_t>(b.height() - 1 - y) * b.stride() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

Pixel source(int x, int y) { return blockColour(x, y); }

struct Compositor {
    ZoomProcessor zoom;
    double t = HostClock::now();
    PixelBufferRef captured = frame();

    Compositor() { zoom.configure(Rect(0, 0, W, H)); }
    void pointer(double u, double v, std::vector<Bubble> bubbles = {}) {
        zoom.update({u * W, v * H}, std::move(bubbles));
    }
    void run(int steps) {
        for (int i = 0; i < steps; ++i) {
            t += 0.1;
            zoom.step(t);
        }
    }
    PixelBufferRef render() {
        const auto out = zoom.render(captured, MediaTime(600, 600), MediaTime(20, 600));
        return out ? out->pixelBuffer() : nullptr;
    }
};

double decode(int v) {
    const double e = v / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}
int encode(double linear) {
    const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(v * 255));
}

} // namespace

TEST(ZoomProcessorRender, NothingToCompositeLeavesTheFrameAlone) {
    Compositor c;
    c.run(1);
    EXPECT_FALSE(c.zoom.render(c.captured, MediaTime(1, 30), MediaTime(1, 30)));
    EXPECT_EQ(c.zoom.pool(), nullptr) << "no buffer was touched";

    const auto wrapped = ZoomProcessor::sample(c.captured, MediaTime(7, 30), MediaTime(1, 30));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->pixelBuffer(), c.captured);
    EXPECT_EQ(wrapped->presentationTime(), MediaTime(7, 30));
    EXPECT_EQ(wrapped->duration(), MediaTime(1, 30));
    EXPECT_FALSE(wrapped->decodeTime().isValid());
    EXPECT_FALSE(ZoomProcessor::sample(nullptr, MediaTime(7, 30), MediaTime(1, 30)));
}

// Scale 2 with the centre at (0.25, 0.75): the crop (0, 540, 960, 540) fills the output.
TEST(ZoomProcessorRender, ZoomCropFillsTheOutput) {
    Compositor c;
    c.zoom.focus({0.25, 0.75}, 2.0);
    c.run(40);
    ASSERT_DOUBLE_EQ(c.zoom.animation().scale, 2.0);
    ASSERT_NEAR(c.zoom.animation().center.x, 0.25, 1e-12);
    ASSERT_NEAR(c.zoom.animation().center.y, 0.75, 1e-12);
    c.captured->setAttachments({ColorSpace::sRGB, YCbCrMatrix::bt601, false});
    const auto out = c.zoom.render(c.captured, MediaTime(600, 600), MediaTime(20, 600));
    ASSERT_TRUE(out);
    const PixelBuffer& b = *out->pixelBuffer();
    EXPECT_NE(out->pixelBuffer(), c.captured);
    EXPECT_EQ(out->presentationTime(), MediaTime(600, 600));
    EXPECT_EQ(out->duration(), MediaTime(20, 600));
    EXPECT_FALSE(out->decodeTime().isValid());
    EXPECT_EQ(b.attachments(), c.captured->attachments());
    ASSERT_EQ(b.width(), W);
    ASSERT_EQ(b.height(), H);
    // Output (ox, oy) shows source (ox / 2, 540 + oy / 2); probes at block middles.
    const std::pair<int, int> sourcePoints[] = {{10, 550}, {950, 550}, {10, 1070}, {950, 1070}, {470, 810}};
    for (const auto& [sx, sy] : sourcePoints) {
        EXPECT_EQ(probe(b, 2 * sx, 2 * (sy - 540)), source(sx, sy)) << sx << "," << sy;
    }
}

// Inner radius 0.17 H = 183.6 px and outer 0.2465 H = 266.22 px, on the output whatever the zoom;
// at full strength the outside keeps 22 % of its brightness, mixed in linear light.
TEST(ZoomProcessorRender, SpotlightRadiiAndDimming) {
    for (const double level : {1.0, 2.0}) {
        SCOPED_TRACE(level);
        Compositor c;
        const int grey = 150;
        c.captured = frame(W, H, Pixel{grey, grey, grey, 255});
        c.pointer(0.5, 0.5);
        if (level > 1) {
            c.zoom.setEnabled(true);
        }
        c.zoom.setSpotlight(true);
        c.run(60);
        const double alpha = c.zoom.animation().spotAlpha;
        ASSERT_GT(alpha, 0.999);
        const auto out = c.render();
        ASSERT_TRUE(out);
        const double d = 1 - 0.78 * alpha;
        // Probe distances to the right of the centre (960, 540), at pixel centres (+0.5).
        struct Probe {
            int dx;
            double mask;
        };
        const Probe probes[] = {{0, 1}, {183, 1}, {225, 1 - (225.5 - 183.6) / (266.22 - 183.6)}, {266, 0}, {700, 0}};
        for (const Probe& p : probes) {
            const int expected = encode((p.mask + (1 - p.mask) * d) * decode(grey));
            EXPECT_NEAR(probe(*out, 960 + p.dx, 540)[1], expected, 2) << p.dx;
        }
        EXPECT_NEAR(probe(*out, 960 + 267, 540)[2], encode(d * decode(grey)), 1);
        EXPECT_NEAR(probe(*out, 960 + 183, 540)[2], grey, 1);
        const double up = 1 - (260.5 - 183.6) / (266.22 - 183.6);
        EXPECT_NEAR(probe(*out, 960, 540 + 260)[2], encode((up + (1 - up) * d) * decode(grey)), 2) << "round";
    }
}

// r = 0.034 × 1080 = 36.72 px, bitmap 155 × 155, centred on the pointer of the latest step.
TEST(ZoomProcessorRender, PointerBubbleSizeAndPlace) {
    const auto [radius, side] = ZoomProcessor::bubbleMetrics(1080);
    EXPECT_NEAR(radius, 36.72, 1e-9);
    EXPECT_EQ(side, 155);

    Compositor c;
    const int grey = 100;
    c.captured = frame(W, H, Pixel{grey, grey, grey, 255});
    c.pointer(0.25, 0.5);
    c.run(1);
    // The age at which the bubble's size factor is exactly 1.
    const double age = 0.28 + std::numbers::pi / 5;
    c.zoom.showBubble(HostClock::now() - age, {QColor(255, 0, 0)});
    const auto out = c.render();
    ASSERT_TRUE(out);
    const int cx = 480;
    const int cy = 540;
    const double ringMiddle = 36.72 - std::max(0.09 * 36.72, 2.0) / 2;
    for (const double angle : {0.0, 1.0, 2.5, 4.0, 5.5}) {
        const int x = cx + static_cast<int>(std::lround(ringMiddle * std::cos(angle) - 0.5));
        const int y = cy + static_cast<int>(std::lround(ringMiddle * std::sin(angle) - 0.5));
        const Pixel ring = probe(*out, x, y);
        EXPECT_GT(ring[2], 200) << angle;
        EXPECT_LT(ring[1], 40) << angle;
    }
    EXPECT_EQ(probe(*out, cx + 70, cy), (Pixel{grey, grey, grey, 255})) << "beyond the glow";
    EXPECT_EQ(probe(*out, cx - 70, cy + 10), (Pixel{grey, grey, grey, 255}));
    EXPECT_NE(probe(*out, cx + 45, cy), (Pixel{grey, grey, grey, 255})) << "glow";
}

// Column fully shown on 1920 × 1080, left: 384 px wide; the screen becomes 1536 × 864 at (384, 108).
TEST(ZoomProcessorRender, PresenterColumnGeometry) {
    const Pixel background{23, 28, 10, 255};
    const Pixel placeholder{112, 168, 31, 255};
    Compositor c;
    c.zoom.setColumn(true, true);
    c.run(20);
    ASSERT_DOUBLE_EQ(c.zoom.animation().colT, 1.0);
    auto out = c.render();
    ASSERT_TRUE(out);
    // Screen: source (sx, sy) lands at (384 + 0.8 sx, 108 + 0.8 sy); probes at block middles.
    for (const auto& [sx, sy] : {std::pair{10, 10}, {1910, 1070}, {970, 530}, {10, 1070}}) {
        EXPECT_EQ(probe(*out, static_cast<int>(384 + 0.8 * sx), static_cast<int>(108 + 0.8 * sy)), source(sx, sy))
            << sx << "," << sy;
    }
    EXPECT_EQ(probe(*out, 1000, 107), background);
    EXPECT_EQ(probe(*out, 1000, 972), background);
    EXPECT_EQ(probe(*out, 383, 500), placeholder);
    EXPECT_EQ(probe(*out, 0, 0), placeholder);
    EXPECT_EQ(probe(*out, 0, 1079), placeholder);

    // Name tag: size 24, max width 351.6, bottom 37.8 (38) px up, centred at x = 192.
    c.zoom.setNameTag(NameTag::Text{"María Fernanda de los Ángeles Villanueva Castillo", "Profesora"});
    out = c.render();
    ASSERT_TRUE(out);
    EXPECT_EQ(probe(*out, 192, 37), placeholder);
    EXPECT_NE(probe(*out, 192, 38), placeholder);
    // Truncated to ceil(351.6) = 352 px, centred on 192: columns 16 … 367 at its widest row.
    int left = W;
    int rightmost = -1;
    int highest = -1;
    for (int y = 38; y < 150; ++y) {
        for (int x = 0; x < 384; ++x) {
            if (probe(*out, x, y) != placeholder) {
                left = std::min(left, x);
                rightmost = std::max(rightmost, x);
                highest = std::max(highest, y);
            }
        }
    }
    EXPECT_EQ(left, 16);
    EXPECT_EQ(rightmost, 367);
    const auto expected = NameTag::image("María Fernanda de los Ángeles Villanueva Castillo", "Profesora", 24, 351.6, 1);
    ASSERT_TRUE(expected);
    EXPECT_EQ(highest, 38 + static_cast<int>(expected->size.height) - 1) << "the tag of size 24";

    // A camera frame fills the column, cropping the excess.
    c.zoom.setCameraFrame(frame(640, 480, Pixel{255, 0, 0, 255}));
    c.zoom.setNameTag(std::nullopt);
    out = c.render();
    ASSERT_TRUE(out);
    for (const auto& [x, y] : {std::pair{0, 0}, {383, 1079}, {192, 540}}) {
        EXPECT_EQ(probe(*out, x, y), (Pixel{255, 0, 0, 255})) << x << "," << y;
    }
    EXPECT_EQ(probe(*out, 384 + 8, 108 + 8), source(10, 10));

    // On the right: the screen keeps the left edge.
    Compositor right;
    right.zoom.setColumn(true, false);
    right.run(20);
    out = right.render();
    ASSERT_TRUE(out);
    EXPECT_EQ(probe(*out, 8, 108 + 8), source(10, 10));
    EXPECT_EQ(probe(*out, 1536, 500), placeholder);
    EXPECT_EQ(probe(*out, 1535, 1000), background);
}

// Overlay frames are drawn unzoomed at their window's place; bubbles without one are cut from the
// unzoomed capture through their shape.
TEST(ZoomProcessorRender, BubbleWindows) {
    const Pixel green{0, 255, 0, 255};
    // Points are half pixels here: a Retina-like display of 960 × 540 points.
    Compositor c;
    c.zoom.configure(Rect(0, 0, 960, 540));
    const Bubble camera(Rect(60, 110, 100, 100), true, 0, std::nullopt, Rect(50, 100, 150, 150), 0);
    c.zoom.update({480, 270}, {camera});
    c.zoom.setOverlay(0, frame(75, 75, green));
    c.run(1);
    auto out = c.render();
    ASSERT_TRUE(out) << "an overlay for a listed bubble alone is composited";
    EXPECT_EQ(probe(*out, 250, 350), green);
    EXPECT_EQ(probe(*out, 101, 201), green);
    EXPECT_EQ(probe(*out, 398, 498), green);
    EXPECT_EQ(probe(*out, 98, 350), source(98, 350)) << "the screen is unchanged at scale 1";
    EXPECT_EQ(probe(*out, 402, 350), source(402, 350));

    // Zoomed 2× about the centre: the window stays where it is.
    c.zoom.setEnabled(true);
    c.run(40);
    out = c.render();
    ASSERT_TRUE(out);
    EXPECT_EQ(probe(*out, 250, 350), green);
    EXPECT_EQ(probe(*out, 1500, 920), source(480 + 750, 270 + 460));

    // No overlay frame (other key), or a window 1 point wide: cut from the capture instead.
    const Bubble cut(Rect(100, 100, 100, 100), true, 0, Rect(100, 70, 100, 20), Rect(90, 60, 120, 150), 5);
    const Bubble thin(Rect(600, 100, 100, 60), false, 0.2, std::nullopt, Rect(600, 100, 1, 60), 0);
    const Bubble tiny(Rect(809, 399, 2, 2), true, 0, std::nullopt, Rect(), 7);
    c.zoom.update({480, 270}, {cut, thin, tiny});
    out = c.render();
    ASSERT_TRUE(out);
    const auto zoomed = [](int x, int y) { return source(480 + x / 2, 270 + y / 2); };
    EXPECT_EQ(probe(*out, 300, 300), source(300, 300)) << "inside the circle: unzoomed";
    EXPECT_EQ(probe(*out, 202, 202), zoomed(202, 202)) << "outside the circle's corner";
    EXPECT_EQ(probe(*out, 300, 150), source(300, 150)) << "the label's capsule";
    EXPECT_EQ(probe(*out, 201, 141), zoomed(201, 141)) << "outside the capsule's end";
    EXPECT_EQ(probe(*out, 1300, 250), source(1300, 250)) << "a rounded rectangle";
    EXPECT_EQ(probe(*out, 1620, 800), zoomed(1620, 800)) << "a shape 4 px wide is skipped";
    EXPECT_NE(probe(*out, 1620, 800), source(1620, 800));
}

TEST(ZoomProcessorRender, MaskCacheHoldsNine) {
    Compositor c;
    std::vector<Bubble> bubbles;
    for (int i = 0; i < 9; ++i) {
        bubbles.emplace_back(Rect(10 + 100 * i, 10, 50 + i, 50), true, 0);
    }
    c.pointer(0.5, 0.5, bubbles);
    c.zoom.setSpotlight(true);
    c.run(2);
    ASSERT_TRUE(c.render());
    EXPECT_EQ(c.zoom.maskCacheCount(), 9u);
    ASSERT_TRUE(c.render());
    EXPECT_EQ(c.zoom.maskCacheCount(), 9u) << "the same shapes come from the cache";
    bubbles.emplace_back(Rect(10, 500, 80, 80), false, 0.3);
    c.pointer(0.5, 0.5, bubbles);
    ASSERT_TRUE(c.render());
    EXPECT_EQ(c.zoom.maskCacheCount(), 1u) << "the tenth empties the cache before it is stored";
}

TEST(ZoomProcessorRender, NewFrameSizeRebuildsThePool) {
    Compositor c;
    c.zoom.setSpotlight(true);
    c.run(2);
    auto out = c.render();
    ASSERT_TRUE(out);
    const PixelBufferPool* first = c.zoom.pool();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->minimumBufferCount(), 4);
    ASSERT_TRUE(c.render());
    EXPECT_EQ(c.zoom.pool(), first);
    c.captured = frame(1280, 720);
    out = c.render();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 1280);
    EXPECT_EQ(out->height(), 720);
    EXPECT_EQ(c.zoom.pool()->width(), 1280);
}

// A region wider than the display zooms out below 1: what lies beyond the capture is black.
TEST(ZoomProcessorRender, CropsBeyondTheCaptureAreFilled) {
    Compositor c;
    c.zoom.setRegion(Rect(-0.5, 0, 2.0, 1.0));
    // An overlay keeps the compositor drawing (at scale ≤ 1 alone it would pass the frame through).
    const Bubble camera(Rect(0, 0, 10, 10), true, 0, std::nullopt, Rect(0, 0, 10, 10), 0);
    c.pointer(0.5, 0.5, {camera});
    c.zoom.setOverlay(0, frame(10, 10, Pixel{0, 0, 255, 255}));
    c.run(60);
    ASSERT_DOUBLE_EQ(c.zoom.animation().scale, 0.5);
    const auto out = c.render();
    ASSERT_TRUE(out);
    EXPECT_EQ(probe(*out, 20, 540), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(probe(*out, 1900, 1070), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(probe(*out, 960 + 5, 540 + 5), source(970, 550));
    EXPECT_EQ(probe(*out, 5, 5), (Pixel{0, 0, 255, 255}));
}

// The screen arrives as NV12: composed, then written back as NV12 with the capture's encoding.
TEST(ZoomProcessorRender, PlanarFramesStayPlanar) {
    Compositor c;
    const PixelBufferRef bgra = frame();
    PixelBufferRef planar = PixelBuffer::allocate(W, H, PixelFormat::nv12);
    planar->setAttachments({ColorSpace::sRGB, YCbCrMatrix::bt709, true});
    bgraToNv12(constImageView(*bgra), {true, true}, nv12Target(*planar));
    c.captured = planar;
    c.zoom.focus({0.25, 0.75}, 2.0);
    c.zoom.setColumn(true, true);
    PixelBufferRef camera = PixelBuffer::allocate(640, 480, PixelFormat::nv12);
    bgraToNv12(constImageView(*frame(640, 480, Pixel{255, 0, 0, 255})), {true, true}, nv12Target(*camera));
    c.zoom.setCameraFrame(camera);
    c.run(40);
    const auto out = c.render();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->format(), PixelFormat::nv12);
    EXPECT_EQ(out->attachments(), planar->attachments());
    EXPECT_EQ(c.zoom.pool()->format(), PixelFormat::nv12);
    QImage back(W, H, QImage::Format_ARGB32_Premultiplied);
    nv12ToBgra(nv12View(*out), {true, true}, imageView(back));
    const auto at = [&back](int x, int y) {
        const QRgb p = back.pixel(x, H - 1 - y);
        return Pixel{qBlue(p), qGreen(p), qRed(p), qAlpha(p)};
    };
    // The zoomed screen in the column layout: source (sx, sy) at (384 + 0.8 · 2 · sx, 108 + 0.8 · 2 · (sy − 540)).
    for (const auto& [sx, sy] : {std::pair{10, 550}, {470, 810}, {950, 1070}}) {
        const Pixel expected = source(sx, sy);
        const Pixel got = at(static_cast<int>(384 + 1.6 * sx), static_cast<int>(108 + 1.6 * (sy - 540)));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], expected[i], 6) << sx << "," << sy << " channel " << i;
        }
    }
    const Pixel cameraPixel = at(192, 540);
    EXPECT_GT(cameraPixel[0], 240);
    EXPECT_LT(cameraPixel[2], 16);

    // A bubble cut from the bottom of the capture, far from the zoomed rows.
    c.pointer(0.5, 0.5, {Bubble(Rect(1000, 100, 200, 200), false, 0.1)});
    const auto cut = c.render();
    ASSERT_TRUE(cut);
    nv12ToBgra(nv12View(*cut), {true, true}, imageView(back));
    // Source (1110, 210) lands at (384 + 0.8 · 1110, 108 + 0.8 · 210) in the column layout.
    const Pixel expected = source(1110, 210);
    const Pixel got = at(static_cast<int>(384 + 0.8 * 1110), static_cast<int>(108 + 0.8 * 210));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], expected[i], 6) << "channel " << i;
    }
}

// A camera bubble over an unzoomed NV12 screen: the rows it does not reach are the capture's own
// bytes (no round trip through BGRA), the rows it reaches carry it.
TEST(ZoomProcessorRender, PlanarScreenAsItIsOutsideTheBubbles) {
    Compositor c;
    PixelBufferRef planar = PixelBuffer::allocate(W, H, PixelFormat::nv12);
    planar->setAttachments({ColorSpace::sRGB, YCbCrMatrix::bt709, true});
    // Bytes a round trip through BGRA would not give back (luma below 16, chroma far from grey).
    for (int plane = 0; plane < 2; ++plane) {
        for (int row = 0; row < H >> plane; ++row) {
            for (int x = 0; x < W; ++x) {
                planar->data(plane)[static_cast<std::ptrdiff_t>(row) * planar->stride(plane) + x] =
                    static_cast<uint8_t>((row * 7 + x * 13 + plane * 101) & 255);
            }
        }
    }
    c.captured = planar;
    c.zoom.update({W / 2.0, H / 2.0}, {Bubble(Rect(60, 110, 200, 200), true, 0, std::nullopt, Rect(50, 100, 300, 300), 0)});
    c.zoom.setOverlay(0, frame(300, 300, Pixel{0, 255, 0, 255}));
    c.run(1);
    const auto out = c.render();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->format(), PixelFormat::nv12);
    const auto sameRow = [&](int plane, int row) {
        return std::memcmp(out->data(plane) + static_cast<std::ptrdiff_t>(row) * out->stride(plane),
                           planar->data(plane) + static_cast<std::ptrdiff_t>(row) * planar->stride(plane), W) == 0;
    };
    // The bubble covers y 100…400 (y up): memory rows 679…979.
    for (const int row : {0, 300, 640}) {
        EXPECT_TRUE(sameRow(0, row) && sameRow(1, row / 2)) << "memory row " << row;
    }
    EXPECT_FALSE(sameRow(0, 800)) << "under the bubble";
    // Beside it, in its rows, the columns it does not reach (x 50…350) are the capture's own bytes too.
    const auto sameFrom = [&](int plane, int row, int x) {
        return std::memcmp(out->data(plane) + static_cast<std::ptrdiff_t>(row) * out->stride(plane) + x,
                           planar->data(plane) + static_cast<std::ptrdiff_t>(row) * planar->stride(plane) + x,
                           static_cast<size_t>(W - x)) == 0;
    };
    EXPECT_TRUE(sameFrom(0, 800, 400) && sameFrom(1, 400, 400)) << "beside the bubble";
    QImage back(W, H, QImage::Format_ARGB32_Premultiplied);
    nv12ToBgra(nv12View(*out), {true, true}, imageView(back));
    const QRgb bubble = back.pixel(200, H - 1 - 250);
    EXPECT_GT(qGreen(bubble), 240);
    EXPECT_LT(qRed(bubble), 16);
}

// A camera bubble over a still screen is composed again from the same picture at every camera frame,
// into buffers that go round: whatever a reused buffer held before, each output is the one a fresh
// compositor makes, when the bubble moves, when a new picture comes, and when a picture that went out
// as it was is painted anew by the capture in the same buffer.
TEST(ZoomProcessorRender, PlanarOutputsReusedFromThePoolHoldNothingStale) {
    const auto planarPicture = [](int seed) {
        PixelBufferRef p = PixelBuffer::allocate(W, H, PixelFormat::nv12);
        p->setAttachments({ColorSpace::sRGB, YCbCrMatrix::bt709, true});
        for (int plane = 0; plane < 2; ++plane) {
            for (int row = 0; row < H >> plane; ++row) {
                for (int x = 0; x < W; ++x) {
                    p->data(plane)[static_cast<std::ptrdiff_t>(row) * p->stride(plane) + x] =
                        static_cast<uint8_t>((row * 7 + x * 13 + plane * 101 + seed * 53) & 255);
                }
            }
        }
        return p;
    };
    const auto bubbleAt = [](double x, double y) {
        return std::vector<Bubble>{Bubble(Rect(x + 10, y + 10, 200, 200), true, 0, std::nullopt, Rect(x, y, 300, 300), 0)};
    };
    const auto show = [](Compositor& c, const PixelBufferRef& picture, std::vector<Bubble> bubbles) {
        c.captured = picture;
        c.zoom.update({W / 2.0, H / 2.0}, std::move(bubbles));
        c.zoom.setOverlay(0, frame(300, 300, Pixel{0, 255, 0, 255}));
        c.run(1);
        return c.render();
    };
    const auto samePlanes = [](const PixelBuffer& a, const PixelBuffer& b) {
        for (int plane = 0; plane < 2; ++plane) {
            for (int row = 0; row < a.planeHeight(plane); ++row) {
                if (std::memcmp(a.data(plane) + static_cast<std::ptrdiff_t>(row) * a.stride(plane),
                                b.data(plane) + static_cast<std::ptrdiff_t>(row) * b.stride(plane), W) != 0) {
                    return false;
                }
            }
        }
        return true;
    };

    Compositor c;
    PixelBufferRef first = planarPicture(0);
    ASSERT_TRUE(show(c, first, bubbleAt(50, 100)));
    struct Step {
        const char* what;
        int picture; // 0: the first picture; 1: another; 2: the first, painted anew in its own buffer
        double x, y;
    };
    const Step steps[] = {
        {"the same picture, the bubble unmoved", 0, 50, 100},
        {"the same picture, the bubble moved up and across", 0, 900, 600},
        {"the same picture, the bubble back", 0, 50, 100},
        {"a new picture", 1, 50, 100},
        {"the first picture painted anew after it went out as it was", 2, 50, 100},
    };
    PixelBufferRef other = planarPicture(1);
    for (const Step& step : steps) {
        PixelBufferRef picture = step.picture == 1 ? other : first;
        if (step.picture == 2) {
            c.captured = first;
            ASSERT_TRUE(c.render()); // the first picture is the last one rendered from again
            c.zoom.passedThrough();
            const PixelBufferRef anew = planarPicture(2);
            for (int plane = 0; plane < 2; ++plane) {
                std::memcpy(first->data(plane), anew->data(plane),
                            static_cast<size_t>(first->stride(plane)) * first->planeHeight(plane));
            }
        }
        const PixelBufferRef got = show(c, picture, bubbleAt(step.x, step.y));
        Compositor fresh;
        const PixelBufferRef expected = show(fresh, picture, bubbleAt(step.x, step.y));
        ASSERT_TRUE(got && expected) << step.what;
        EXPECT_TRUE(samePlanes(*got, *expected)) << step.what;
    }
}

// An NV12 capture is converted only where the zoom reads it, strip by strip, and an NV12 camera
// only where the column shows it; the result must be the one of converting all of both first,
// whatever part of the capture the crop covers and however the camera is cut to the column.
TEST(ZoomProcessorRender, PlanarCaptureComposesLikeItsWholeConversion) {
    const YCbCrEncoding coding{true, true};
    // Every pixel its own value, so a row or column read from the wrong place shows.
    const auto detailed = [&coding](int w, int h) {
        PixelBufferRef bgra = PixelBuffer::allocate(w, h, PixelFormat::bgra);
        for (int row = 0; row < h; ++row) {
            uint8_t* p = bgra->data() + static_cast<std::ptrdiff_t>(row) * bgra->stride();
            for (int x = 0; x < w; ++x) {
                p[x * 4 + 0] = static_cast<uint8_t>(x * 7 + row * 3);
                p[x * 4 + 1] = static_cast<uint8_t>(x * 13 ^ row * 5);
                p[x * 4 + 2] = static_cast<uint8_t>(x + row * 11);
                p[x * 4 + 3] = 255;
            }
        }
        PixelBufferRef planar = PixelBuffer::allocate(w, h, PixelFormat::nv12);
        planar->setAttachments({ColorSpace::sRGB, YCbCrMatrix::bt709, true});
        bgraToNv12(constImageView(*bgra), coding, nv12Target(*planar));
        PixelBufferRef converted = PixelBuffer::allocate(w, h, PixelFormat::bgra);
        nv12ToBgra(nv12View(*planar), coding, imageView(*converted));
        return std::pair{planar, converted};
    };
    const auto [planar, converted] = detailed(W, H);
    // A landscape camera loses columns to the column; one far taller than the column loses rows too.
    const auto [landscape, landscapeConverted] = detailed(640, 360);
    const auto [tall, tallConverted] = detailed(120, 400);

    struct Scene {
        Point center;
        double level;
        int steps; // few: caught mid-transition, the centre not yet clamped
        bool column;
        bool tallCamera = false;
    };
    for (const Scene& scene : {Scene{{0.5, 0.5}, 2.0, 40, false}, Scene{{0.0, 0.0}, 3.0, 3, false},
                               Scene{{1.0, 1.0}, 2.5, 40, false}, Scene{{0.9, 0.1}, 2.0, 40, true},
                               Scene{{0.37, 0.61}, 1.7, 5, true}, Scene{{0.5, 0.5}, 2.0, 40, true, true},
                               Scene{{0.5, 0.5}, 2.0, 4, true, true}}) {
        Compositor c;
        c.zoom.setSpotlight(true); // keeps the frame off the plane-by-plane path
        c.zoom.setColumn(scene.column, true);
        c.pointer(scene.center.x, scene.center.y);
        c.zoom.focus(scene.center, scene.level);
        c.run(scene.steps);
        c.captured = planar;
        c.zoom.setCameraFrame(scene.tallCamera ? tall : landscape);
        const PixelBufferRef fromPlanar = c.render();
        c.captured = converted;
        c.zoom.setCameraFrame(scene.tallCamera ? tallConverted : landscapeConverted);
        const PixelBufferRef fromConverted = c.render();
        ASSERT_TRUE(fromPlanar && fromConverted);
        PixelBufferRef expected = PixelBuffer::allocate(W, H, PixelFormat::nv12);
        bgraToNv12(constImageView(*fromConverted), coding, nv12Target(*expected));
        int differing = 0;
        for (int plane = 0; plane < 2; ++plane) {
            for (int row = 0; row < expected->planeHeight(plane); ++row) {
                differing += std::memcmp(fromPlanar->data(plane) + static_cast<std::ptrdiff_t>(row) * fromPlanar->stride(plane),
                                         expected->data(plane) + static_cast<std::ptrdiff_t>(row) * expected->stride(plane),
                                         static_cast<std::size_t>(expected->planeWidth(plane)) * (plane + 1)) != 0;
            }
        }
        EXPECT_EQ(differing, 0) << "rows differ at centre " << scene.center.x << "," << scene.center.y
                                << (scene.tallCamera ? ", tall camera" : "");
    }
}

// Zoom alone on an NV12 capture: the planes are scaled directly.
TEST(ZoomProcessorRender, PlanarZoomAlone) {
    Compositor c;
    const PixelBufferRef bgra = frame();
    PixelBufferRef planar = PixelBuffer::allocate(W, H, PixelFormat::nv12);
    planar->setAttachments({ColorSpace::sRGB, YCbCrMatrix::bt709, true});
    bgraToNv12(constImageView(*bgra), {true, true}, nv12Target(*planar));
    c.captured = planar;
    c.zoom.focus({0.25, 0.75}, 2.0);
    c.run(40);
    auto out = c.render();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->format(), PixelFormat::nv12);
    QImage back(W, H, QImage::Format_ARGB32_Premultiplied);
    nv12ToBgra(nv12View(*out), {true, true}, imageView(back));
    const auto at = [&back](int x, int y) {
        const QRgb p = back.pixel(x, H - 1 - y);
        return Pixel{qBlue(p), qGreen(p), qRed(p), qAlpha(p)};
    };
    for (const auto& [sx, sy] : {std::pair{10, 550}, {950, 550}, {470, 810}, {950, 1070}}) {
        const Pixel expected = source(sx, sy);
        const Pixel got = at(2 * sx, 2 * (sy - 540));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], expected[i], 6) << sx << "," << sy << " channel " << i;
        }
    }
}

// A degenerate region (not a number) draws nothing (the capture is written as it is) and does not
// stick once it is cleared.
TEST(ZoomProcessorRender, DegenerateRegionRecovers) {
    Compositor c;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    c.zoom.setRegion(Rect(nan, nan, nan, nan));
    c.run(3);
    EXPECT_TRUE(c.zoom.needsProcessing());
    EXPECT_FALSE(c.render());
    c.zoom.setRegion(std::nullopt);
    c.run(40);
    EXPECT_DOUBLE_EQ(c.zoom.animation().scale, 1.0);
    EXPECT_FALSE(c.zoom.needsProcessing());
    c.zoom.setEnabled(true);
    c.run(40);
    EXPECT_DOUBLE_EQ(c.zoom.animation().scale, 2.0);
    EXPECT_TRUE(c.render());
}
