#include "platform/desktop/DiskSpace.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <fstream>

namespace zelvo {

TEST(DiskSpaceTest, MeasuresTheVolumeOfThePath) {
    test::TempDir dir;
    struct statvfs volume {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &volume), 0);
    const auto bytes = DiskSpace::availableBytes(dir.path());
    ASSERT_TRUE(bytes);
    const double expected = static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
    // Other programs write meanwhile; the figure is the same volume's within a few megabytes.
    EXPECT_NEAR(static_cast<double>(*bytes), expected, 64.0 * 1024 * 1024);
    EXPECT_GT(*bytes, 0u);
}

TEST(DiskSpaceTest, PathNotMadeYetIsMeasuredAtItsNearestFolder) {
    test::TempDir dir;
    const auto folder = DiskSpace::availableBytes(dir.path());
    const auto future = DiskSpace::availableBytes(dir.path() / "Zelvo Studio" / "Grabación.mp4");
    ASSERT_TRUE(folder && future);
    EXPECT_NEAR(static_cast<double>(*future), static_cast<double>(*folder), 64.0 * 1024 * 1024);
}

TEST(DiskSpaceTest, UnreadablePathGivesNothing) {
    EXPECT_FALSE(DiskSpace::availableBytes(""));
    test::TempDir dir;
    // A file where a folder should be: nothing below it can exist, but the file's volume still answers.
    const auto file = dir.path() / "archivo";
    { std::ofstream(file) << "x"; }
    EXPECT_TRUE(DiskSpace::availableBytes(file / "dentro"));
}

} // namespace zelvo
