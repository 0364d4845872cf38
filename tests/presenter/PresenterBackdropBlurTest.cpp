#include "presenter/PresenterBackdropBlur.h"

#include <QColor>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvo;

TEST(BackdropBlur, ScalesTo640WideAndKeepsAFlatPictureFlat) {
    const BackdropBlur blur;
    QImage grey(1920, 1080, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    const QImage out = blur.render(grey);
    ASSERT_EQ(out.size(), QSize(640, 360));
    // Grey has no colour to strengthen; brightness −0.04 takes 128 down by about 10.
    const QColor corner = out.pixelColor(0, 0);
    const QColor middle = out.pixelColor(320, 180);
    EXPECT_EQ(corner, middle) << "clamped edges: the corner is not darkened by the outside";
    EXPECT_NEAR(middle.red(), 118, 1);
    EXPECT_EQ(middle.red(), middle.green());
    EXPECT_EQ(middle.alpha(), 255);

    EXPECT_TRUE(blur.render(QImage()).isNull());
}

TEST(BackdropBlur, SoftensEdgesOverAboutThreeSigmaAndStrengthensColour) {
    // Left half red, right half blue.
    QImage picture(640, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 40, 40));
    QPainter(&picture).fillRect(320, 0, 320, 100, QColor(40, 40, 200));

    const QImage out = BackdropBlur().render(picture);
    ASSERT_EQ(out.size(), QSize(640, 100));
    const QColor farLeft = out.pixelColor(10, 50);
    const QColor edgeLeft = out.pixelColor(318, 50);
    const QColor edgeRight = out.pixelColor(321, 50);
    const QColor past = out.pixelColor(320 - 40, 50);
    // Far from the edge: more saturated (red above 200 before the −0.04) and unmixed.
    EXPECT_GT(farLeft.red(), 200);
    EXPECT_LT(farLeft.blue(), 40);
    // At the edge both colours meet about half way.
    EXPECT_LT(edgeLeft.red(), 170);
    EXPECT_GT(edgeLeft.blue(), 70);
    EXPECT_GT(edgeRight.blue(), edgeLeft.blue());
    // Beyond about 3 sigma the other side no longer reaches.
    EXPECT_NEAR(past.red(), farLeft.red(), 2);
}

TEST(BackdropBlur, BlurKeepsTheTotalOfAShapeInTheMiddle) {
    QImage dot(101, 101, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    QPainter(&dot).fillRect(40, 40, 21, 21, Qt::black);
    const auto total = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                sum += qAlpha(image.pixel(x, y));
            }
        }
        return sum;
    };
    const double before = total(dot);
    BackdropBlur::blur(dot, 5);
    EXPECT_NEAR(total(dot) / before, 1.0, 0.02);
    EXPECT_LT(qAlpha(dot.pixel(50, 50)), 255);
    EXPECT_GT(qAlpha(dot.pixel(50, 50)), 128);
    EXPECT_GT(qAlpha(dot.pixel(30, 50)), 0);
    EXPECT_EQ(qAlpha(dot.pixel(5, 5)), 0);
}
