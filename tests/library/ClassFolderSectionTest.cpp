#include "library/ClassFolderSection.h"

#include "LibraryFixture.h"
#include "TestSupport.h"
#include "classkit/ClassKit.h"
#include "theme/StyledButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

class ClassFolderSectionTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path video = dir.path() / "Clase 5.mp4";

    fs::path writeClass(const std::vector<Chapter>& chapters) {
        test::writeFile(video, "video");
        ClassKit::ClassData data;
        data.video = QStringLiteral("Clase 5.mp4");
        data.chapters = chapters;
        const fs::path folder = ClassKit::folder(video);
        fs::create_directories(folder);
        test::writeFile(folder / ClassKit::recordName, data.toJson());
        return folder;
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

} // namespace

TEST_F(ClassFolderSectionTest, CopiesTheChapterIndexSortedFromTheStart) {
    const std::vector<std::pair<std::vector<Chapter>, QString>> cases = {
        {{{130, QStringLiteral("Fotosíntesis"), QStringLiteral("https://ejemplo.es/f")},
          {10, QStringLiteral("Marcador 1"), std::nullopt}},
         QStringLiteral("00:00 Inicio\n00:10 Marcador 1\n02:10 Fotosíntesis")},
        {{}, QStringLiteral("00:00 Inicio")},
    };
    for (const auto& [chapters, expected] : cases) {
        QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
        ClassFolderSection section(writeClass(chapters));
        EXPECT_EQ(section.copyButton()->text(), QStringLiteral("Copiar índice para YouTube"));
        section.copyButton()->click();
        EXPECT_EQ(clipboard(), expected);
        EXPECT_TRUE(section.copied());
        EXPECT_EQ(section.copyButton()->text(), QStringLiteral("¡Índice copiado!"));
    }
}

TEST_F(ClassFolderSectionTest, MissingOrBrokenRecordSaysWhyAndChangesNothing) {
    const fs::path folder = writeClass({{4, QStringLiteral("Marcador 1"), std::nullopt}});
    const QByteArray deep = "{\"video\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
    for (const QByteArray& content : {QByteArray(), QByteArray("{\"video\":"), QByteArray(""), deep}) {
        if (content.isNull()) {
            fs::remove(folder / ClassKit::recordName);
        } else {
            test::writeFile(folder / ClassKit::recordName, content);
        }
        QGuiApplication::clipboard()->setText(QStringLiteral("lo que había"));
        ClassFolderSection section(folder);
        EXPECT_TRUE(section.problemLabel()->isHidden());
        section.copyButton()->click();
        EXPECT_EQ(clipboard(), QStringLiteral("lo que había"));
        EXPECT_FALSE(section.copied());
        EXPECT_EQ(section.copyButton()->text(), QStringLiteral("Copiar índice para YouTube"));
        EXPECT_FALSE(section.problemLabel()->isHidden());
        EXPECT_TRUE(section.problemLabel()->text().contains(QStringLiteral("«.clase.json»")));
    }
}

TEST_F(ClassFolderSectionTest, OpensThePageAndTheFolder) {
    const fs::path folder = writeClass({});
    ClassFolderSection section(folder);
    std::vector<fs::path> opened;
    section.setOpener([&](const fs::path& path) { opened.push_back(path); });
    section.openPage();
    section.openFolder();
    EXPECT_EQ(opened, (std::vector<fs::path>{folder / "Ver la clase.html", folder}));
}

} // namespace zelvo
