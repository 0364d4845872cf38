#include "platform/geometry/Screens.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace zelvo;

TEST(ScreensTest, ConvertsBetweenQtAndGlobalPoints) {
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QRect g = primary->geometry();
    const double h = g.height();

    // Qt's top-left corner of the primary screen is our (0, height); its bottom-left corner our origin.
    EXPECT_EQ(Screens::fromQt(QPointF(g.x(), g.y())), (Point{0, h}));
    EXPECT_EQ(Screens::fromQt(QPointF(g.x() + 10.5, g.y() + h)), (Point{10.5, 0}));
    EXPECT_EQ(Screens::fromQt(QRectF(g.x() + 100, g.y() + 50, 300, 200)), Rect(100, h - 250, 300, 200));
    EXPECT_EQ(Screens::fromQt(QRectF(g)), Rect(0, 0, g.width(), h));

    for (const Rect& r : {Rect(0, 0, 10, 10), Rect(-200.25, 3000, 640, 480), Rect(5, 5, -4, -2)}) {
        SCOPED_TRACE(r.toString());
        EXPECT_EQ(Screens::fromQt(Screens::toQt(r)), r.standardized());
    }
    EXPECT_EQ(Screens::toQt(Rect(5, 5, -4, -2)), QRectF(g.x() + 1, g.y() + h - 5, 4, 2));
    const Point p{123.5, -7};
    EXPECT_EQ(Screens::fromQt(Screens::toQt(p)), p);
}

TEST(ScreensTest, DescribesTheQtScreens) {
    const auto screens = Screens::all();
    ASSERT_EQ(screens.size(), static_cast<size_t>(QGuiApplication::screens().size()));
    const auto main = Screens::main();
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->frame, screens.front().frame);
    EXPECT_EQ(main->frame.origin, (Point{0, 0}));
    EXPECT_EQ(main->name, QGuiApplication::primaryScreen()->name());
    EXPECT_EQ(main->scale, QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_FALSE(main->visibleFrame.intersection(main->frame).isNull());

    // Without X11 there is no RandR output to name the screen: 0, which names no screen.
    EXPECT_EQ(main->displayID, 0u);
    EXPECT_FALSE(Screens::withDisplayID(0).has_value());
}

TEST(ScreensTest, WatcherIsOneObject) {
    EXPECT_EQ(&ScreenWatcher::instance(), &ScreenWatcher::instance());
}

TEST(ScreensTest, RestoredFramesLandFullyOnTheNearestScreen) {
    const std::vector<Rect> areas{Rect(0, 0, 1920, 1050), Rect(1920, 200, 1280, 1024)};
    struct Case {
        const char* name;
        Rect frame;
        Rect expected;
    };
    const Case cases[] = {
        {"inside stays", Rect(100, 100, 800, 600), Rect(100, 100, 800, 600)},
        {"on a monitor that is gone", Rect(5000, 300, 800, 600), Rect(2400, 300, 800, 600)},
        {"left of every screen", Rect(-3000, -500, 800, 600), Rect(0, 0, 800, 600)},
        {"half over the top edge", Rect(500, 900, 800, 600), Rect(500, 450, 800, 600)},
        {"across both, more on the second", Rect(1500, 900, 800, 600), Rect(1920, 624, 800, 600)},
        {"mostly on the second", Rect(1800, 400, 800, 600), Rect(1920, 400, 800, 600)},
        {"larger than the screen", Rect(-100, -100, 4000, 3000), Rect(0, 0, 1920, 1050)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Screens::fitted(c.frame, areas), c.expected);
    }
    EXPECT_EQ(Screens::fitted(Rect(5, 5, 10, 10), {}), Rect(5, 5, 10, 10));
}
