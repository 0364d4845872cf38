#include "settings/AppName.h"
#include "BuildPaths.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(AppName, FolderKeepsTheBlankAndTouchesNothing) {
    EXPECT_EQ(AppName::current(), "Zelvo Studio");
    const std::filesystem::path base = "/no/such/base";
    const std::filesystem::path folder = AppName::folder(base);
    EXPECT_EQ(folder.string(), "/no/such/base/Zelvo Studio");
    EXPECT_EQ(folder.filename().string(), "Zelvo Studio");
    EXPECT_FALSE(std::filesystem::exists(base));
}

TEST(AppName, UserFoldersFollowTheXdgFolders) {
    const std::filesystem::path videos =
        QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString();
    const std::filesystem::path documents =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    EXPECT_EQ(AppName::recordingsFolder(), videos / "Zelvo Studio");
    EXPECT_EQ(AppName::templatesFolder(), documents / "Zelvo Studio" / "Plantillas");
}

TEST(AppName, ResourcesComeFromTheSourceTreeInABuild) {
    // The tests run from the build folder, so the source tree's resources are used.
    EXPECT_EQ(AppName::resourcesFolder(), std::filesystem::path(ZELVO_SOURCE_RESOURCES));
}

} // namespace
} // namespace zelvo
