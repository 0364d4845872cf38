#include "presenter/ScreenSnapshot.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zelvo;

namespace {

CaptureDisplay display(uint32_t id, double x, double width, double height) {
    CaptureDisplay d;
    d.displayID = id;
    d.frame = Rect(x, 0, width, height);
    d.width = static_cast<int>(width);
    d.height = static_cast<int>(height);
    d.pixelWidth = d.width;
    d.pixelHeight = d.height;
    return d;
}

CaptureWindow window(uint32_t id, int64_t process) {
    CaptureWindow w;
    w.windowID = id;
    w.frame = Rect(10, 10, 300, 200);
    w.owningApplication = CaptureApplication{process};
    return w;
}

} // namespace

TEST(ScreenSnapshot, FilterLeavesOutOurWindowsButTheBoard) {
    const int64_t self = getpid();
    ShareableContent content;
    content.displays = {display(11, 0, 1920, 1080), display(12, 1920, 1600, 1000)};
    content.applications = {CaptureApplication{self}, CaptureApplication{4242}};
    content.windows = {window(100, self), window(200, self), window(300, 4242)};

    const auto withBoard = ScreenSnapshot::makeFilter(content, 12, 200);
    ASSERT_TRUE(withBoard.has_value());
    EXPECT_EQ(withBoard->display().displayID, 12u);
    ASSERT_EQ(withBoard->excludedApplications().size(), 1u);
    EXPECT_EQ(withBoard->excludedApplications()[0].processID, self);
    ASSERT_EQ(withBoard->exceptedWindows().size(), 1u);
    EXPECT_EQ(withBoard->exceptedWindows()[0].windowID, 200u);
    EXPECT_TRUE(withBoard->excludes(100, self));
    EXPECT_FALSE(withBoard->excludes(200, self));
    EXPECT_FALSE(withBoard->excludes(300, 4242));

    // No board, or a board id that is not ours: nothing is let in. A vanished display: the first one.
    const auto foreignBoard = ScreenSnapshot::makeFilter(content, 99, 300);
    ASSERT_TRUE(foreignBoard.has_value());
    EXPECT_EQ(foreignBoard->display().displayID, 11u);
    EXPECT_TRUE(foreignBoard->exceptedWindows().empty());
    EXPECT_TRUE(ScreenSnapshot::makeFilter(content, 11, std::nullopt)->exceptedWindows().empty());

    EXPECT_FALSE(ScreenSnapshot::makeFilter(ShareableContent{}, 11, 200).has_value());
}

TEST(ScreenSnapshot, PicturesAre640WideInTheDisplaysProportions) {
    struct Case {
        double width;
        double height;
        int pictureHeight;
    };
    const Case cases[] = {{1600, 1000, 400}, {1920, 1080, 360}, {1440, 900, 400}, {5000, 10, 2}};
    for (const Case& c : cases) {
        const StreamConfiguration config = ScreenSnapshot::makeConfiguration(display(1, 0, c.width, c.height));
        EXPECT_EQ(config.width, 640) << c.width;
        EXPECT_EQ(config.height, c.pictureHeight) << c.width << "×" << c.height;
        EXPECT_FALSE(config.showsCursor);
    }
}

TEST(ScreenSnapshot, NoPictureWithoutADisplay) {
    // The unit tests run without an X11 display: the content cannot be read, and capture gives nothing.
    ScreenSnapshot snapshot(1, std::nullopt);
    EXPECT_TRUE(snapshot.capture().isNull());
    EXPECT_TRUE(snapshot.capture().isNull());
}
