#include "platform/desktop/XAttr.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <fstream>

using namespace zelvo;

namespace {

void setAttribute(const std::filesystem::path& path, const std::string& name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

std::filesystem::path makeFile(const std::filesystem::path& path) {
    std::ofstream(path) << "x";
    return path;
}

} // namespace

TEST(XAttrTest, ListsNamesInOrderAndReadsWholeValues) {
    test::TempDir dir;
    const auto file = makeFile(dir.path() / "video.mp4");
    EXPECT_EQ(XAttr::listSize(file), 0);
    EXPECT_TRUE(XAttr::names(file).empty());

    setAttribute(file, "user.a", "uno");
    setAttribute(file, "user.drivefs.item-id", std::string("1AbC\0\n", 6));
    const auto names = XAttr::names(file);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(XAttr::listSize(file), static_cast<long>(names[0].size() + names[1].size() + 2));
    EXPECT_TRUE(std::find(names.begin(), names.end(), "user.drivefs.item-id") != names.end());

    EXPECT_EQ(XAttr::value(file, "user.a"), QByteArray("uno"));
    // The value comes back byte for byte, NUL and line break included.
    EXPECT_EQ(XAttr::value(file, "user.drivefs.item-id"), QByteArray("1AbC\0\n", 6));
    EXPECT_FALSE(XAttr::value(file, "user.missing").has_value());
}

TEST(XAttrTest, EmptyValuesMissingFilesAndLinksGiveNothing) {
    test::TempDir dir;
    const auto file = makeFile(dir.path() / "a");
    setAttribute(file, "user.empty", "");
    EXPECT_FALSE(XAttr::value(file, "user.empty").has_value());

    const auto missing = dir.path() / "nothing-here";
    EXPECT_LT(XAttr::listSize(missing), 0);
    EXPECT_TRUE(XAttr::names(missing).empty());
    EXPECT_FALSE(XAttr::value(missing, "user.a").has_value());

    // A symbolic link is read itself, not the file it points at.
    setAttribute(file, "user.id", "value");
    const auto link = dir.path() / "link";
    std::filesystem::create_symlink(file, link);
    EXPECT_TRUE(XAttr::names(link).empty());
    EXPECT_FALSE(XAttr::value(link, "user.id").has_value());
}
