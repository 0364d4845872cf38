#include "platform/desktop/PaintedShape.h"

#include <QPainter>
#include <QRegion>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelvo {

namespace {

// An image drawn in text: '#' opaque, '+' just opaque enough, '-' too faint, '.' transparent.
QImage drawn(const std::vector<std::string>& rows) {
    QImage image(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()),
                 QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            const int alpha = c == '#'   ? 255
                              : c == '+' ? PaintedShape::minimumAlpha
                              : c == '-' ? PaintedShape::minimumAlpha - 1
                                         : 0;
            image.setPixel(x, y, qRgba(0, 0, alpha, alpha));
        }
    }
    return image;
}

} // namespace

TEST(PaintedShapeTest, KeepsWhatIsPaintedInBandsOfRowsAlike) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<QRect> shape;
    };
    const std::vector<Case> cases = {
        {"nothing painted: no shape", {"....", "...."}, {}},
        {"everything painted: one rectangle", {"####", "####", "####"}, {QRect(0, 0, 4, 3)}},
        {"too faint is left out, just opaque enough is kept", {"--++", "--++"}, {QRect(2, 0, 2, 2)}},
        {"rounded corners: a band per run of rows alike",
         {".##.", "####", "####", ".##."},
         {QRect(1, 0, 2, 1), QRect(0, 1, 4, 2), QRect(1, 3, 2, 1)}},
        {"two runs in a row, left to right, and an empty row between bands",
         {"#..#", "#..#", "....", ".##."},
         {QRect(0, 0, 1, 2), QRect(3, 0, 1, 2), QRect(1, 3, 2, 1)}},
        {"long rows: runs across the stretches read at once, a faint pixel among them, the row's last few",
         {".......-.......##..........-##########+", "-------.-.-.---.-......-.......-..-...#"},
         {QRect(15, 0, 2, 1), QRect(28, 0, 11, 1), QRect(38, 1, 1, 1)}},
    };
    for (const Case& c : cases) {
        const QImage image = drawn(c.rows);
        EXPECT_EQ(PaintedShape::of(image, image.size()), c.shape) << c.name;
    }
}

// A capsule painted as the panels paint theirs, in an image larger than the window (as a backing store can
// be): the corners and what lies beyond the window are out, the middle is in, whole.
TEST(PaintedShapeTest, ACapsuleLosesItsCornersWithinTheWindow) {
    QImage image(140, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 30, 230));
        painter.drawRoundedRect(QRectF(0, 0, 140, 40), 20, 20);
    }
    const std::vector<QRect> shape = PaintedShape::of(image, QSize(120, 40));
    QRegion region;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        region += shape[i];
        if (i > 0) {
            EXPECT_TRUE(shape[i - 1].top() < shape[i].top() ||
                        (shape[i - 1].top() == shape[i].top() && shape[i - 1].right() < shape[i].left()))
                << "banded from top to bottom, left to right";
        }
    }
    EXPECT_FALSE(region.contains(QPoint(1, 1)));
    EXPECT_FALSE(region.contains(QPoint(1, 38)));
    EXPECT_TRUE(region.contains(QRect(20, 0, 100, 40)));
    EXPECT_TRUE(region.contains(QRect(0, 15, 120, 10)));
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 120, 40));
}

// Rows read many pixels at a time must give what reading pixel by pixel gives: runs that start, end or
// lie wholly within a block, or span several, with alphas just either side of the limit, and a window
// narrower than the image.
TEST(PaintedShapeTest, WideRowsGiveThePixelsThatAreOpaqueEnough) {
    QImage image(83, 40, QImage::Format_ARGB32_Premultiplied);
    uint32_t seed = 7;
    const auto random = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width();) {
            const int length = 1 + static_cast<int>(random(y % 2 == 0 ? 4 : 40));
            const int choice = static_cast<int>(random(4));
            const int alpha = choice == 0   ? 0
                              : choice == 1 ? PaintedShape::minimumAlpha - 1
                              : choice == 2 ? PaintedShape::minimumAlpha
                                            : 255;
            for (int i = 0; i < length && x < image.width(); ++i, ++x) {
                row[x] = qRgba(0, alpha, 0, alpha);
            }
        }
    }
    const QSize window(77, 40);
    QRegion expected;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) >= PaintedShape::minimumAlpha) {
                expected += QRect(x, y, 1, 1);
            }
        }
    }
    QRegion found;
    for (const QRect& r : PaintedShape::of(image, window)) {
        found += r;
    }
    EXPECT_EQ(found, expected);
}

} // namespace zelvo
