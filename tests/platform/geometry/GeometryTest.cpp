#include "platform/geometry/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zelvo::Point;
using zelvo::Rect;

TEST(RectTest, AccessorsWorkOnTheStandardisedRectangle) {
    struct Case {
        Rect rect;
        double minX, minY, maxX, maxY, width, height;
    };
    const Case cases[] = {
        {Rect(10, 20, 30, 40), 10, 20, 40, 60, 30, 40},
        {Rect(10, 20, -30, -40), -20, -20, 10, 20, 30, 40},
        {Rect(-5, 0, 10, -2), -5, -2, 5, 0, 10, 2},
        {Rect(0, 0, 0, 0), 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.toString());
        EXPECT_EQ(c.rect.minX(), c.minX);
        EXPECT_EQ(c.rect.minY(), c.minY);
        EXPECT_EQ(c.rect.maxX(), c.maxX);
        EXPECT_EQ(c.rect.maxY(), c.maxY);
        EXPECT_EQ(c.rect.width(), c.width);
        EXPECT_EQ(c.rect.height(), c.height);
        EXPECT_EQ(c.rect.midX(), (c.minX + c.maxX) / 2);
        EXPECT_EQ(c.rect.midY(), (c.minY + c.maxY) / 2);
        EXPECT_EQ(c.rect.standardized(), Rect(c.minX, c.minY, c.width, c.height));
    }
}

TEST(RectTest, EmptinessAndContainment) {
    EXPECT_TRUE(Rect(5, 5, 0, 10).isEmpty());
    EXPECT_TRUE(Rect(5, 5, 10, 0).isEmpty());
    EXPECT_TRUE(Rect(0, 0, std::nan(""), 1).isEmpty());
    EXPECT_FALSE(Rect(5, 5, -10, -10).isEmpty());

    const Rect r(0, 0, 10, -10); // covers y from -10 to 0
    EXPECT_TRUE(r.contains(Point{0, -10}));
    EXPECT_TRUE(r.contains(Point{9.5, -0.5}));
    EXPECT_FALSE(r.contains(Point{10, -5}));
    EXPECT_FALSE(r.contains(Point{5, 0}));
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point{0, 5}));
}

TEST(RectTest, IntersectionUnionInsetAndOffset) {
    const Rect a(0, 0, 100, 100);
    EXPECT_EQ(a.intersection(Rect(50, 50, 100, 100)), Rect(50, 50, 50, 50));
    EXPECT_EQ(a.intersection(Rect(150, 50, -100, -100)), Rect(50, 0, 50, 50));
    EXPECT_TRUE(a.intersects(Rect(99, 99, 5, 5)));

    // Disjoint, or only touching: the null rectangle.
    for (const Rect& other : {Rect(200, 200, 10, 10), Rect(100, 0, 10, 10), Rect(100, 100, 5, 5), Rect(-10, 0, 10, 50)}) {
        SCOPED_TRACE(other.toString());
        EXPECT_TRUE(a.intersection(other).isNull());
        EXPECT_FALSE(a.intersects(other));
    }

    EXPECT_EQ(a.united(Rect(150, -50, -10, 10)), Rect(0, -50, 150, 150));
    EXPECT_EQ(Rect().united(Rect(10, 10, -5, 5)), Rect(5, 10, 5, 5));
    EXPECT_EQ(a.united(Rect()), a);

    EXPECT_EQ(a.insetBy(10, 20), Rect(10, 20, 80, 60));
    EXPECT_EQ(a.insetBy(-10, 0), Rect(-10, 0, 120, 100));
    EXPECT_TRUE(a.insetBy(60, 0).isNull());
    EXPECT_EQ(Rect(10, 10, -10, -10).offsetBy(5, -5), Rect(5, -5, 10, 10));
}

TEST(RectTest, TextRoundTripKeepsEveryDouble) {
    const double awkward[] = {0.1, 1.0 / 3.0, -0.0, 1e-310, 5e-324, 1.7976931348623157e308, 123456789.125,
                              -2.5e-7, 0.30000000000000004, 1e21, std::numeric_limits<double>::infinity()};
    for (double v : awkward) {
        const Rect r(v, -v, v * 0.5, 42);
        const std::string text = r.toString();
        SCOPED_TRACE(text);
        const Rect back = Rect::fromString(text);
        EXPECT_EQ(back, r);
        EXPECT_EQ(std::signbit(back.origin.x), std::signbit(v));
    }
    EXPECT_EQ(Rect(0, 0, 1920, 1080).toString(), "{{0, 0}, {1920, 1080}}");
    EXPECT_EQ(Rect(0.1, -2.5, 0.3, 1e21).toString(), "{{0.1, -2.5}, {0.3, 1e+21}}");
}

TEST(RectTest, FromStringReadsTheFirstFourNumbers) {
    struct Case {
        const char* text;
        Rect expected;
    };
    const Case cases[] = {
        {"{{1, 2}, {3, 4}}", Rect(1, 2, 3, 4)},
        {"  {{ -1.5 ,+2e3},{.25,4.}}", Rect(-1.5, 2000, 0.25, 4)},
        {"x=10 y=20 w=30 h=40 extra 50", Rect(10, 20, 30, 40)},
        {"1 2 3 4 5 6", Rect(1, 2, 3, 4)},
        {"{{1, 2}, {3}}", Rect()},
        {"", Rect()},
        {"information about nothing", Rect()},
        {"{{a, b}, {c, d}}", Rect()},
        {"- + . 7 8 9 10", Rect(7, 8, 9, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Rect::fromString(c.text), c.expected);
    }
    EXPECT_TRUE(std::isnan(Rect::fromString("{{nan, 0}, {1, 1}}").origin.x));
}
