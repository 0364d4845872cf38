#include "library/Library.h"

#include "LibraryFixture.h"
#include "TestSupport.h"
#include "classkit/ClassKit.h"
#include "library/Sidecar.h"
#include "platform/core/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

fs::path home() {
    return fs::path(std::getenv("HOME"));
}

fs::path trashFiles() {
    return home() / ".local/share/Trash/files";
}

bool hasTrimLeftovers(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".recorte-")) {
            return true;
        }
    }
    return false;
}

// While it lives, nothing can be moved to the trash: its folder is taken by a plain file.
class BlockedTrash {
public:
    BlockedTrash() {
        fs::rename(trash(), aside(), ec_);
        fs::remove_all(trash(), ec_);
        fs::create_directories(trash().parent_path());
        test::writeFile(trash(), "no es una carpeta");
    }
    ~BlockedTrash() {
        fs::remove(trash(), ec_);
        fs::rename(aside(), trash(), ec_);
    }

private:
    static fs::path trash() { return home() / ".local/share/Trash"; }
    static fs::path aside() { return home() / ".local/share/Trash.aparte"; }
    std::error_code ec_;
};

// A folder of its own for each test, in the private home.
class LibraryIntegrationTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = home() / "Bibliotecas" / info->name();
        fs::create_directories(folder);
    }

    Recording rowOf(const Library& library, const fs::path& url) {
        for (const Recording& row : library.items.get()) {
            if (row.url == url) {
                return row;
            }
        }
        ADD_FAILURE() << "no row for " << url;
        return {};
    }
};

} // namespace

TEST_F(LibraryIntegrationTest, TheSharedStoreLivesInTheVideosFolder) {
    Library& library = Library::shared();
    EXPECT_EQ(library.folder(), home() / "Videos" / "Zelvo Studio");
    EXPECT_TRUE(fs::is_directory(library.folder()));
    EXPECT_EQ(&library, &Library::shared());
}

TEST_F(LibraryIntegrationTest, TrashTakesTheVideoAndItsClassFolder) {
    const fs::path video = folder / "Clase.mp4";
    test::writeFile(video);
    test::writeFile(folder / "Otra.mp4");
    test::writeFile(folder / Sidecar::kFileName,
                    R"({"Clase.mp4":{"duration":6,"markers":[]},"Otra.mp4":{"duration":7,"markers":[]}})");
    ASSERT_TRUE(ClassKit::writeFolder(video, {}, {Chapter{1, "Marcador 1", std::nullopt}}, false));
    Library library(folder);

    library.trash(rowOf(library, video));

    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(folder / "Clase · material"));
    EXPECT_TRUE(fs::exists(trashFiles() / "Clase.mp4"));
    EXPECT_TRUE(fs::exists(trashFiles() / "Clase · material" / ".clase.json"));
    EXPECT_EQ(test::rowNames(library), std::vector<std::string>{"Otra.mp4"});
    const auto saved = Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries;
    EXPECT_FALSE(saved.contains("Clase.mp4"));
    EXPECT_TRUE(saved.contains("Otra.mp4"));
}

TEST_F(LibraryIntegrationTest, TrashThatFailsChangesNothing) {
    const fs::path video = folder / "Clase.mp4";
    test::writeFile(video);
    test::writeFile(folder / Sidecar::kFileName, R"({"Clase.mp4":{"duration":6,"markers":[]}})");
    Library library(folder);
    const Recording row = rowOf(library, video);
    fs::remove(video);
    const QByteArray sidecar = test::readFile(folder / Sidecar::kFileName);

    EXPECT_THROW(library.trash(row), Error);

    EXPECT_TRUE(library.meta().contains("Clase.mp4"));
    EXPECT_EQ(test::readFile(folder / Sidecar::kFileName), sidecar);
}

TEST_F(LibraryIntegrationTest, TrashRefusedByTheTrashChangesNothing) {
    const fs::path video = folder / "Clase.mp4";
    test::writeFile(video);
    test::writeFile(folder / Sidecar::kFileName, R"({"Clase.mp4":{"duration":6,"markers":[]}})");
    ASSERT_TRUE(ClassKit::writeFolder(video, {}, {Chapter{1, "Marcador 1", std::nullopt}}, false));
    Library library(folder);
    const BlockedTrash blocked;

    EXPECT_THROW(library.trash(rowOf(library, video)), Error);

    EXPECT_TRUE(fs::exists(video));
    EXPECT_TRUE(fs::exists(folder / "Clase · material" / ".clase.json"));
    EXPECT_TRUE(library.meta().contains("Clase.mp4"));
    EXPECT_EQ(test::rowNames(library), std::vector<std::string>{"Clase.mp4"});
}

TEST_F(LibraryIntegrationTest, TrimWhoseOriginalCannotBeTrashedChangesNothing) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    const fs::path video = folder / "Clase.mp4";
    test::copySample(video);
    test::writeFile(folder / Sidecar::kFileName, R"({"Clase.mp4":{"duration":6,"markers":[1,3]}})");
    Library library(folder);
    const BlockedTrash blocked;

    EXPECT_TRUE(test::trimAndWait(library, rowOf(library, video), 2, 5));

    EXPECT_EQ(test::readFile(video), test::readFile(test::sampleVideo()));
    EXPECT_EQ(library.meta().at("Clase.mp4"), (LibraryMeta{6, {1, 3}, std::nullopt, std::nullopt}));
    EXPECT_FALSE(hasTrimLeftovers(folder));
}

TEST_F(LibraryIntegrationTest, TrimKeepsTheSpanWithItsMarkersAndChapters) {
    ASSERT_FALSE(test::sampleVideo().empty()) << "ffmpeg is needed";
    const fs::path video = folder / "Clase.mp4";
    test::copySample(video);
    test::writeFile(folder / Sidecar::kFileName,
                    R"({"Clase.mp4":{"duration":6,"markers":[1,3,5],"titles":["Uno","Dos"],"driveLink":"https:\/\/d"}})");
    ASSERT_TRUE(ClassKit::writeFolder(
        video, {}, {Chapter{1, "Uno", std::nullopt}, Chapter{3, "Dos", std::nullopt}, Chapter{5, "Tres", std::nullopt}},
        false));
    Library library(folder);
    ASSERT_TRUE(test::waitUntil([&] { return library.thumbnails->contains(video); }, 60s));

    const MaybeError error = test::trimAndWait(library, rowOf(library, video), 2, 5.5);
    ASSERT_FALSE(error) << error->logText();

    // The stored duration is the trimmed file's own, not the span asked for.
    const double seconds = test::probeDuration(video);
    EXPECT_NEAR(library.meta().at("Clase.mp4").duration, seconds, 0.001);
    EXPECT_NEAR(rowOf(library, video).duration, seconds, 0.001);
    EXPECT_EQ(library.meta().at("Clase.mp4"),
              (LibraryMeta{library.meta().at("Clase.mp4").duration, {1, 3}, QStringList{"Dos"}, QStringLiteral("https://d")}));
    EXPECT_EQ(Sidecar::decode(test::readFile(folder / Sidecar::kFileName)).entries.at("Clase.mp4"),
              library.meta().at("Clase.mp4"));
    const auto record = ClassKit::readRecord(folder / "Clase · material");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->chapters, (std::vector<Chapter>{Chapter{1, "Dos", std::nullopt}, Chapter{3, "Tres", std::nullopt}}));

    EXPECT_GT(seconds, 3.0);
    EXPECT_LT(seconds, 4.6);
    EXPECT_EQ(test::decodingErrors(video), QString());
    EXPECT_TRUE(fs::exists(trashFiles() / "Clase.mp4")) << "the untrimmed video is in the trash";
    EXPECT_FALSE(hasTrimLeftovers(folder));
    EXPECT_TRUE(test::waitUntil([&] { return library.thumbnails->contains(video); }, 60s)) << "a new poster frame";
}

TEST_F(LibraryIntegrationTest, TrimThatFailsLeavesEverythingAsItWas) {
    const fs::path video = folder / "Roto.mp4";
    test::writeFile(video, "no es un video");
    test::writeFile(folder / Sidecar::kFileName, R"({"Roto.mp4":{"duration":10,"markers":[1]}})");
    Library library(folder);
    const Recording row = rowOf(library, video);

    const MaybeError tooShort = test::trimAndWait(library, row, 2, 2.5);
    ASSERT_TRUE(tooShort);
    EXPECT_EQ(tooShort->domain(), "ZelvoStudio");
    EXPECT_EQ(tooShort->code(), Library::spanTooShort);
    EXPECT_EQ(tooShort->localizedDescription(), "El tramo elegido es muy corto.");

    EXPECT_TRUE(test::trimAndWait(library, row, 2, 2.6)) << "the export fails on a file that is no video";

    EXPECT_EQ(test::readFile(video), QByteArray("no es un video"));
    EXPECT_EQ(library.meta().at("Roto.mp4"), (LibraryMeta{10, {1}, std::nullopt, std::nullopt}));
    EXPECT_FALSE(hasTrimLeftovers(folder));
    EXPECT_FALSE(fs::exists(trashFiles() / "Roto.mp4"));
}

} // namespace zelvo
