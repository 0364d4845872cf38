#include "platform/core/RegularFile.h"

#include "OddEntries.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace zelvo {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(RegularFile, OpensOnlyRegularFilesAndNeverWaitsOnOthers) {
    test::TempDir dir;
    test::OddEntries odd(dir.path(), 1);
    writeText(dir.path() / "clase.mp4", "hola");
    fs::create_symlink("clase.mp4", dir.path() / "enlace.mp4");
    fs::create_symlink("no-está.mp4", dir.path() / "roto.mp4");

    struct Case {
        const char* name;
        RegularFile::Access access;
        int error; // 0: opens
    };
    const Case cases[] = {
        {"clase.mp4", RegularFile::Access::read, 0},
        {"clase.mp4", RegularFile::Access::readWrite, 0},
        {"enlace.mp4", RegularFile::Access::read, 0},
        {"tubo1.mp4", RegularFile::Access::read, EINVAL},
        {"tubo1.mp4", RegularFile::Access::readWrite, EINVAL},
        {"cero.mp4", RegularFile::Access::read, EINVAL},
        {"enchufe.m4v", RegularFile::Access::read, ENXIO},
        {"carpeta.mov", RegularFile::Access::read, EISDIR},
        {"roto.mp4", RegularFile::Access::read, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegularFile file = RegularFile::open(dir.path() / c.name, c.access);
        EXPECT_EQ(file.isOpen(), c.error == 0);
        EXPECT_EQ(file.error(), c.error);
        EXPECT_EQ(RegularFile::isRegular(dir.path() / c.name), c.error == 0);
        const auto bytes = RegularFile::read(dir.path() / c.name, 1024);
        ASSERT_EQ(bytes.has_value(), c.error == 0);
        if (bytes) {
            EXPECT_EQ(*bytes, QByteArray("hola"));
        }
    }
    EXPECT_FALSE(RegularFile::read(dir.path() / "clase.mp4", 3).has_value()) << "larger than asked for";
    EXPECT_FALSE(odd.releaseWaiting()) << "an open waited on the pipe";
    EXPECT_FALSE(odd.guiStalled());
}

TEST(RegularFile, ItsDescriptorNameLeadsToTheFileCheckedEvenOnceReplaced) {
    test::TempDir dir;
    const fs::path video = dir.path() / "clase.mp4";
    writeText(video, "primero");
    const RegularFile file = RegularFile::open(video);
    ASSERT_TRUE(file.isOpen());
    fs::rename(video, dir.path() / "antes.mp4");
    ASSERT_EQ(mkfifo(video.c_str(), 0644), 0);

    const auto bytes = RegularFile::read(file.descriptorPath(), 1024);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, QByteArray("primero"));
}

} // namespace
} // namespace zelvo
