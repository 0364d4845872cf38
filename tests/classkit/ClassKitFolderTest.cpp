#include "SmallDisk.h"
#include "TestSupport.h"
#include "WriteFailureWatch.h"
#include "classkit/ClassKit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

QStringList names(const fs::path& folder) {
    QDir dir(QString::fromStdString(folder.string()));
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

KitItem fileItem(const fs::path& path) {
    return KitItem{QUuid::createUuid(), KitItem::Kind::file, QString::fromStdString(path.stem().string()),
                   QString::fromStdString(path.string())};
}

Chapter marker(double time, int n) {
    return Chapter{time, QStringLiteral("Marcador %1").arg(n), std::nullopt};
}

class ClassKitFolder : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path recordings() const { return dir.path() / "Zelvo Studio"; }
    fs::path video(const char* name = "Grabación 3 dic 2025 a las 10.15.mp4") const { return recordings() / name; }
    void SetUp() override { fs::create_directories(recordings()); }
};

TEST_F(ClassKitFolder, FolderSitsBesideTheVideo) {
    EXPECT_EQ(ClassKit::folder("/v/Grabación 3 dic 2025 a las 10.15.mp4"),
              fs::path("/v/Grabación 3 dic 2025 a las 10.15 · material"));
}

TEST_F(ClassKitFolder, NothingToWriteMakesNoFolder) {
    EXPECT_FALSE(ClassKit::writeFolder(video(), {}, {}, true).has_value());
    EXPECT_TRUE(names(recordings()).isEmpty());
}

TEST_F(ClassKitFolder, ChaptersAloneGiveRecordAndPagesWithoutMaterial) {
    const auto folder = ClassKit::writeFolder(video(), {}, {marker(83.5, 1)}, true);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, ClassKit::folder(video()));
    EXPECT_EQ(names(*folder), (QStringList{".clase.json", "Ver la clase.html", "Índice.txt"}));
    EXPECT_EQ(readFile(*folder / ".clase.json"),
              R"({"video":"Grabación 3 dic 2025 a las 10.15.mp4","items":[],"chapters":[{"time":83.5,"title":"Marcador 1"}],"copied":[]})");
}

TEST_F(ClassKitFolder, CopiesOffOrMissingFilesLeaveNoMaterial) {
    writeFile(dir.path() / "Guía.pdf", "pdf");
    const KitItem present = fileItem(dir.path() / "Guía.pdf");
    const KitItem missing = fileItem(dir.path() / "ya no está.pdf");

    const auto off = ClassKit::writeFolder(video("a.mp4"), {present}, {}, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(fs::exists(*off / "Material"));
    EXPECT_TRUE(ClassKit::readRecord(*off)->copied.empty());

    const auto gone = ClassKit::writeFolder(video("b.mp4"), {missing}, {}, true);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(fs::exists(*gone / "Material"));
    const auto record = ClassKit::readRecord(*gone);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->items, std::vector<KitItem>{missing});
    EXPECT_TRUE(record->copied.empty());
}

TEST_F(ClassKitFolder, CopiesAreNumberedWhenTheNameIsTaken) {
    std::vector<KitItem> items;
    for (const char* folder : {"uno", "dos", "tres"}) {
        writeFile(dir.path() / folder / "Guía.pdf", folder);
        items.push_back(fileItem(dir.path() / folder / "Guía.pdf"));
    }
    writeFile(dir.path() / "uno" / "notas", "a");
    writeFile(dir.path() / "dos" / "notas", "b");
    items.push_back(fileItem(dir.path() / "uno" / "notas"));
    items.push_back(fileItem(dir.path() / "dos" / "notas"));
    items.push_back(*KitItem::web("https://example.com/guia.pdf"));

    const auto folder = ClassKit::writeFolder(video(), items, {}, true);
    ASSERT_TRUE(folder);
    const fs::path material = *folder / "Material";
    EXPECT_EQ(names(material), (QStringList{"Guía (2).pdf", "Guía (3).pdf", "Guía.pdf", "notas", "notas (2)."}));
    EXPECT_EQ(readFile(material / "Guía (3).pdf"), "tres");
    EXPECT_EQ(readFile(material / "notas (2)."), "b");

    const auto record = ClassKit::readRecord(*folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->items, items);
    const std::map<QUuid, QString> expected{
        {items[0].id, "Material/Guía.pdf"}, {items[1].id, "Material/Guía (2).pdf"},
        {items[2].id, "Material/Guía (3).pdf"}, {items[3].id, "Material/notas"}, {items[4].id, "Material/notas (2)."}};
    EXPECT_EQ(record->copied, expected);
}

TEST_F(ClassKitFolder, FolderCopiesStayInsideTheirSource) {
    const fs::path unit = dir.path() / "Unidad 1";
    writeFile(unit / "fichas" / "ficha.pdf", "ficha");
    writeFile(dir.path() / "privado.txt", "secreto");
    fs::create_symlink(unit / "fichas" / "ficha.pdf", unit / "atajo.pdf");
    fs::create_symlink(dir.path() / "privado.txt", unit / "fuera.txt");
    fs::create_symlink(dir.path(), unit / "arriba");
    // A folder that holds the recordings, and so the class folder, cannot be copied into it.
    const KitItem whole{QUuid::createUuid(), KitItem::Kind::file, "Todo", QString::fromStdString(dir.path().string())};

    const auto folder = ClassKit::writeFolder(video(), {fileItem(unit), whole}, {}, true);
    ASSERT_TRUE(folder);
    const fs::path copy = *folder / "Material" / "Unidad 1";
    EXPECT_EQ(names(copy), (QStringList{"atajo.pdf", "fichas"}));
    EXPECT_EQ(readFile(copy / "atajo.pdf"), "ficha");
    EXPECT_FALSE(fs::is_symlink(copy / "atajo.pdf"));
    EXPECT_EQ(readFile(copy / "fichas" / "ficha.pdf"), "ficha");
    EXPECT_EQ(names(*folder / "Material"), QStringList{"Unidad 1"});
    EXPECT_EQ(ClassKit::readRecord(*folder)->copied.size(), 1u);
}

TEST_F(ClassKitFolder, AFolderInsideTheClassFolderIsNotCopiedIntoIt) {
    const fs::path earlier = ClassKit::folder(video()) / "Material";
    writeFile(earlier / "ficha.pdf", "ficha");
    const auto folder = ClassKit::writeFolder(video(), {fileItem(earlier)}, {}, true);
    ASSERT_TRUE(folder);
    EXPECT_EQ(names(earlier), QStringList{"ficha.pdf"});
    EXPECT_TRUE(ClassKit::readRecord(*folder)->copied.empty());
}

TEST_F(ClassKitFolder, RenameMovesTheFolderAndNamesTheNewVideo) {
    ClassKit::writeFolder(video("Clase.mp4"), {}, {marker(5, 1)}, true);
    ClassKit::renameFolder(video("Clase.mp4"), video("Ondas #2.mp4"), {});

    EXPECT_FALSE(fs::exists(ClassKit::folder(video("Clase.mp4"))));
    const fs::path moved = ClassKit::folder(video("Ondas #2.mp4"));
    const auto record = ClassKit::readRecord(moved);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->video, "Ondas #2.mp4");
    EXPECT_EQ(record->chapters, std::vector<Chapter>{marker(5, 1)});
    const std::string page = readFile(moved / "Ver la clase.html");
    EXPECT_NE(page.find(R"(src="../Ondas%20%232.mp4")"), std::string::npos);
    EXPECT_EQ(readFile(moved / "Índice.txt").substr(0, 9), "Ondas #2\n");
}

TEST_F(ClassKitFolder, RenameLeavesFoldersAloneWhenItCannotMove) {
    ClassKit::renameFolder(video("sin carpeta.mp4"), video("otra.mp4"), {});
    EXPECT_TRUE(names(recordings()).isEmpty());

    ClassKit::writeFolder(video("a.mp4"), {}, {marker(1, 1)}, true);
    ClassKit::writeFolder(video("b.mp4"), {}, {marker(2, 2)}, true);
    ClassKit::renameFolder(video("a.mp4"), video("b.mp4"), {});
    EXPECT_EQ(ClassKit::readRecord(ClassKit::folder(video("a.mp4")))->chapters, std::vector<Chapter>{marker(1, 1)});
    EXPECT_EQ(ClassKit::readRecord(ClassKit::folder(video("b.mp4")))->chapters, std::vector<Chapter>{marker(2, 2)});
}

TEST_F(ClassKitFolder, TrimKeepsTheChaptersOfTheKeptStretch) {
    const std::vector<Chapter> chapters{marker(45, 1), marker(60, 2), marker(200, 3), marker(301, 4)};
    ClassKit::writeFolder(video(), {}, chapters, true);
    ClassKit::trimChapters(video(), 60, 300);
    const auto record = ClassKit::readRecord(ClassKit::folder(video()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->chapters, (std::vector<Chapter>{marker(0, 2), marker(140, 3)}));
    EXPECT_NE(readFile(ClassKit::folder(video()) / "Índice.txt").find("\n02:20 Marcador 3\n"), std::string::npos);

    // Bounds that are not numbers change nothing.
    ClassKit::trimChapters(video(), std::nan(""), 300);
    EXPECT_EQ(ClassKit::readRecord(ClassKit::folder(video()))->chapters.size(), 2u);
}

TEST_F(ClassKitFolder, TrimKeepsARecordItCannotRead) {
    ClassKit::trimChapters(video("sin carpeta.mp4"), 0, 10);
    EXPECT_TRUE(names(recordings()).isEmpty());

    const fs::path folder = ClassKit::folder(video("a.mp4"));
    writeFile(folder / ".clase.json", "{roto");
    ClassKit::trimChapters(video("a.mp4"), 0, 10);
    EXPECT_EQ(readFile(folder / ".clase.json"), "{roto");
}

// A rename never leaves the page playing the old name: a record that is damaged (kept aside) or missing
// is made again from the chapters the caller knows and the copies in Material.
TEST_F(ClassKitFolder, RenameRebuildsARecordItCannotRead) {
    writeFile(dir.path() / "Guía.pdf", "pdf");
    const std::vector<Chapter> known{marker(2, 1), Chapter{30, QStringLiteral("Tema <2>"), std::nullopt}};
    for (const std::string record : {"{roto", ""}) {
        SCOPED_TRACE(record.empty() ? "missing" : "damaged");
        fs::remove_all(recordings());
        ClassKit::writeFolder(video("a.mp4"), {fileItem(dir.path() / "Guía.pdf")}, {marker(9, 1)}, true);
        const fs::path before = ClassKit::folder(video("a.mp4"));
        if (record.empty()) {
            fs::remove(before / ".clase.json");
        } else {
            writeFile(before / ".clase.json", record);
        }

        ClassKit::renameFolder(video("a.mp4"), video("Ondas #2.mp4"), known);

        const fs::path moved = ClassKit::folder(video("Ondas #2.mp4"));
        const auto rebuilt = ClassKit::readRecord(moved);
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->video, "Ondas #2.mp4");
        EXPECT_EQ(rebuilt->chapters, known);
        ASSERT_EQ(rebuilt->items.size(), 1u);
        EXPECT_EQ(rebuilt->items[0].title, "Guía.pdf");
        EXPECT_EQ(rebuilt->copied.at(rebuilt->items[0].id), "Material/Guía.pdf");
        const std::string page = readFile(moved / "Ver la clase.html");
        EXPECT_NE(page.find(R"(src="../Ondas%20%232.mp4")"), std::string::npos);
        EXPECT_NE(page.find(R"(href="Material/Gu%C3%ADa.pdf")"), std::string::npos);
        EXPECT_NE(page.find("Tema &lt;2&gt;"), std::string::npos);
        EXPECT_EQ(readFile(moved / "Índice.txt").substr(0, 9), "Ondas #2\n");

        QStringList aside = names(moved).filter(QStringLiteral(".clase.json.bad-"));
        if (record.empty()) {
            EXPECT_TRUE(aside.isEmpty());
        } else {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(readFile(moved / aside[0].toStdString()), record);
        }
    }
}

// The disk fills before the class folder is rewritten: the record, the index and the page each stay as they
// were, byte for byte, whether nothing or a part fits; nothing else is left, and one notice names all three.
TEST_F(ClassKitFolder, AFullDiskKeepsRecordIndexAndPageWhole) {
    for (const size_t room : {size_t{4096}, size_t{0}}) {
        SCOPED_TRACE(room);
        test::TempDir disk;
        test::SmallDisk small(disk.path() / "videos", 1 << 20);
        if (!small.mounted()) {
            GTEST_SKIP() << "a tmpfs needs root";
        }
        test::WriteFailureWatch watch(dir.path() / ("app-" + std::to_string(room) + ".log"));
        const fs::path video = disk.path() / "videos" / "clase.mp4";
        std::vector<Chapter> chapters;
        for (int n = 1; n <= 200; ++n) {
            chapters.push_back(Chapter{10.0 * n, QStringLiteral("Marcador %1: una parte larga de la clase").arg(n),
                                       std::nullopt});
        }
        const auto folder = ClassKit::writeFolder(video, {}, chapters, true);
        ASSERT_TRUE(folder);
        const std::vector<std::string> files{".clase.json", "Índice.txt", "Ver la clase.html"};
        std::vector<std::string> before;
        for (const std::string& file : files) {
            before.push_back(readFile(*folder / file));
            ASSERT_GT(before.back().size(), 8192u) << file;
        }
        const std::set<std::string> entries = test::namesUnder(disk.path() / "videos");

        ASSERT_TRUE(small.leaveRoom(room));
        ClassKit::trimChapters(video, 5, 3000);

        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(readFile(*folder / files[i]), before[i]) << files[i];
        }
        EXPECT_EQ(test::namesUnder(disk.path() / "videos"), entries);
        ASSERT_EQ(watch.shown().size(), 1);
        for (const std::string& file : files) {
            EXPECT_TRUE(watch.notices[0].contains(QString::fromStdString((*folder / file).string())))
                << file << "\n" << watch.notices[0].toStdString();
            EXPECT_TRUE(watch.log().contains(QString::fromStdString((*folder / file).string())));
        }
    }
}

// The material copy fills the disk: it is not left half-made (a file, or a folder of files), the record
// and pages are still written whole without it, and the teacher is told once.
TEST_F(ClassKitFolder, AMaterialCopyThatDoesNotFitLeavesNothingAndTheRecordIsWhole) {
    for (const bool folderMaterial : {false, true}) {
        SCOPED_TRACE(folderMaterial ? "a folder" : "a file");
        test::TempDir disk;
        test::SmallDisk small(disk.path() / "videos", 1 << 20);
        if (!small.mounted()) {
            GTEST_SKIP() << "a tmpfs needs root";
        }
        test::WriteFailureWatch watch(dir.path() / (folderMaterial ? "app-carpeta.log" : "app-archivo.log"));
        fs::path source = dir.path() / "Guía.pdf";
        writeFile(source, std::string(200 * 1024, 'p'));
        if (folderMaterial) {
            source = dir.path() / "Unidad 1";
            writeFile(source / "uno.pdf", std::string(100 * 1024, '1'));
            writeFile(source / "dos.pdf", std::string(100 * 1024, '2'));
        }
        const KitItem item = fileItem(source);
        const fs::path video = disk.path() / "videos" / "clase.mp4";
        ASSERT_TRUE(small.leaveRoom(150 * 1024));

        const auto folder = ClassKit::writeFolder(video, {item}, {marker(12, 1)}, true);

        ASSERT_TRUE(folder);
        EXPECT_EQ(test::namesUnder(disk.path() / "videos"),
                  (std::set<std::string>{"clase · material", "clase · material/.clase.json",
                                         "clase · material/Índice.txt", "clase · material/Ver la clase.html"}));
        const auto record = ClassKit::readRecord(*folder);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->items, std::vector<KitItem>{item});
        EXPECT_EQ(record->chapters, std::vector<Chapter>{marker(12, 1)});
        EXPECT_TRUE(record->copied.empty());
        EXPECT_NE(readFile(*folder / "Índice.txt").find("Marcador 1"), std::string::npos);
        EXPECT_NE(readFile(*folder / "Ver la clase.html").find("</html>"), std::string::npos);

        const QString target = QString::fromStdString((*folder / "Material" / source.filename()).string());
        ASSERT_EQ(watch.shown().size(), 1);
        EXPECT_TRUE(watch.notices[0].contains(target)) << watch.notices[0].toStdString();
        EXPECT_TRUE(watch.notices[0].contains(QStringLiteral("no queda espacio en el disco")));
        EXPECT_TRUE(watch.log().contains(target)) << watch.log().toStdString();
    }
}

} // namespace
} // namespace zelvo
