#include "ClassFixture.h"
#include "TestSupport.h"
#include "classkit/ClassKit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

QByteArray golden(const char* name) {
    QFile file(QStringLiteral(CLASSKIT_GOLDEN_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QByteArray readFile(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

TEST(ClassKitPages, RecordAndPagesMatchGoldenFiles) {
    const ClassKit::ClassData data = test::fixtureClass();
    EXPECT_EQ(data.toJson(), golden("clase.json"));
    EXPECT_EQ(ClassKit::ClassData::fromJson(golden("clase.json")), data);

    test::TempDir dir;
    ClassKit::writePages(data, dir.path());
    EXPECT_EQ(readFile(dir.path() / "Índice.txt"), golden("indice.txt"));
    EXPECT_EQ(readFile(dir.path() / "Ver la clase.html"), golden("pagina.html"));
    // Written whole under their own names: no temporary file is left beside them.
    EXPECT_EQ(QDir(dir.qpath()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(ClassKitPages, YoutubeIndexKeepsOneGrowingStampPerSecond) {
    const auto chapter = [](double t, const char* title) { return Chapter{t, QString::fromUtf8(title), std::nullopt}; };
    const std::pair<std::vector<Chapter>, const char*> cases[] = {
        {{}, "00:00 Inicio"},
        {{chapter(0.4, "Marcador 1"), chapter(83.5, "Marcador 2"), chapter(83.9, "Presentación"),
          chapter(3725.2, "Tema 2")},
         "00:00 Inicio\n01:23 Marcador 2\n1:02:05 Tema 2"},
        {{chapter(10.7, "B"), chapter(10.2, "A")}, "00:00 Inicio\n00:10 A"},
        {{chapter(3599.9, "a"), chapter(3600, "b"), chapter(36000, "c")}, "00:00 Inicio\n59:59 a\n1:00:00 b\n10:00:00 c"},
        {{chapter(5, "Uno"), chapter(5, "Dos")}, "00:00 Inicio\n00:05 Uno"},
        {{chapter(2, "<a & \"b\">")}, "00:00 Inicio\n00:02 <a & \"b\">"},
        {{chapter(std::nan(""), "x"), chapter(-3, "y"), chapter(1e300, "z")}, "00:00 Inicio\n2501999792983:36:32 z"},
    };
    for (const auto& [chapters, index] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ClassKit::youtubeIndex(chapters), QString::fromUtf8(index));
    }
}

TEST(ClassKitPages, RecordWithoutItemsOrChapters) {
    ClassKit::ClassData data;
    data.video = QStringLiteral("Clase.mp4");
    EXPECT_EQ(ClassKit::indexText(data),
              QStringLiteral("Clase\n\nÍNDICE (para pegar en la descripción de YouTube)\n\n00:00 Inicio\n\n"
                             "Elaborado con Zelvo Studio · https://zelvo.studio\n"));
    const QString page = ClassKit::pageText(data);
    EXPECT_TRUE(page.contains(QStringLiteral("<aside>\n<section><h2>Índice</h2><ul></ul></section>\n\n</aside>\n")));
    EXPECT_FALSE(page.contains(QStringLiteral("Material y links")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</html>")));
}

TEST(ClassKitPages, ChaptersInOneSecondAreAllListedOnThePage) {
    ClassKit::ClassData data;
    data.video = QStringLiteral("Clase.mp4");
    data.chapters = {{10.7, QStringLiteral("B"), std::nullopt}, {10.2, QStringLiteral("A"), std::nullopt}};
    const QString page = ClassKit::pageText(data);
    EXPECT_TRUE(page.contains(QStringLiteral("<li><button data-t=\"10.2\"><span>00:10</span>A</button></li>"
                                             "<li><button data-t=\"10.7\"><span>00:10</span>B</button></li>")));
}

TEST(ClassKitPages, MissingFolderLeavesNothing) {
    test::TempDir dir;
    ClassKit::writePages(test::fixtureClass(), dir.path() / "no existe");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no existe"));
}

} // namespace
} // namespace zelvo
