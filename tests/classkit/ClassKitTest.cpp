#include "TestSupport.h"
#include "classkit/ClassKit.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

struct FakeRecorder : RecorderServices {
    std::vector<std::pair<QString, std::optional<QString>>> chapters;
    QStringList messages;
    void addChapter(const QString& title, const std::optional<QString>& location) override {
        chapters.emplace_back(title, location);
    }
    void flashMessage(const QString& text) override { messages << text; }
};

QByteArray storedList() {
    return UserDefaults::standard().data(QStringLiteral("kit.items")).value_or(QByteArray());
}

std::vector<KitItem> decodedStoredList() {
    std::vector<KitItem> items;
    const QByteArray record = "{\"video\":\"\",\"items\":" + storedList() + ",\"chapters\":[],\"copied\":[]}";
    const auto data = ClassKit::ClassData::fromJson(record);
    EXPECT_TRUE(data) << storedList().toStdString();
    return data ? data->items : items;
}

class ClassKitStore : public ::testing::Test {
protected:
    test::TempDir dir;
    FakeRecorder recorder;
    std::vector<QUrl> opened;
    ClassKit& kit = start();

    ClassKit& start() {
        UserDefaults::setStandardFile(dir.path() / "defaults.json");
        ClassKit::setRecorder(&recorder);
        ClassKit::setOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        ClassKit::shared().reload();
        return ClassKit::shared();
    }

    ~ClassKitStore() override {
        // The store lives for the whole program: empty it into this test's file, not the next one's.
        kit.items = std::vector<KitItem>{};
        kit.copyFiles = true;
        ClassKit::setRecorder(nullptr);
        UserDefaults::setStandardFile(std::nullopt);
    }

    fs::path file(const char* name) {
        const fs::path path = dir.path() / name;
        std::ofstream(path) << name;
        return path;
    }
};

TEST_F(ClassKitStore, FirstLaunchStoresOnlyTheCopySwitch) {
    EXPECT_TRUE(kit.items->empty());
    EXPECT_TRUE(kit.copyFiles.get());
    EXPECT_EQ(UserDefaults::standard().object("kit.copiar"), QVariant(true));
    EXPECT_FALSE(UserDefaults::standard().contains("kit.items"));

    kit.copyFiles = false;
    EXPECT_EQ(UserDefaults::standard().object("kit.copiar"), QVariant(false));
}

TEST_F(ClassKitStore, ReloadRewritesTheListOnlyWhenItChanged) {
    const QByteArray loose =
        R"([ {"id": "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B", "kind": "file", "title": "A", "location": "/a/A.pdf"} ])";
    UserDefaults::standard().set("kit.items", loose);
    kit.reload();
    ASSERT_EQ(kit.items->size(), 1u);
    EXPECT_EQ(kit.items->front().location, "/a/A.pdf");
    EXPECT_EQ(storedList(), QByteArray(R"([{"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","kind":"file","title":"A",)"
                                       R"("location":"\/a\/A.pdf"}])"));

    UserDefaults::standard().set("kit.items", loose);
    UserDefaults::standard().set("kit.copiar", QStringLiteral("no"));
    kit.reload();
    EXPECT_EQ(storedList(), loose);
    EXPECT_EQ(UserDefaults::standard().object("kit.copiar"), QVariant(true));
}

TEST_F(ClassKitStore, DamagedEntriesCostOnlyThemselvesAndAreKeptAside) {
    const QByteArray damaged =
        R"([{"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","kind":"file","title":"A","location":"/a/A.pdf"},)"
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4C","kind":"carpeta","title":"B","location":"/b"},)"
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4D","kind":"link","title":"C","location":"https://c.org"}])";
    UserDefaults::standard().set("kit.items", damaged);
    kit.reload();
    ASSERT_EQ(kit.items->size(), 2u);
    EXPECT_EQ(kit.items.get()[0].title, "A");
    EXPECT_EQ(kit.items.get()[1].title, "C");
    EXPECT_EQ(decodedStoredList(), kit.items.get());
    EXPECT_EQ(UserDefaults::standard().data("kit.items.bad"), damaged);

    UserDefaults::standard().set("kit.items", QByteArray("no es json"));
    kit.reload();
    EXPECT_TRUE(kit.items->empty());
    EXPECT_EQ(UserDefaults::standard().data("kit.items.bad"), QByteArray("no es json"));
}

TEST_F(ClassKitStore, AddFilesSkipsPathsAlreadyListed) {
    const fs::path guide = file("Guía.pdf");
    const fs::path notes = file("notas");
    kit.add(std::vector<fs::path>{guide});
    kit.add(std::vector<fs::path>{notes, guide, file("mapa.png")});

    ASSERT_EQ(kit.items->size(), 3u);
    EXPECT_EQ(kit.items.get()[0].title, "Guía");
    EXPECT_EQ(kit.items.get()[1].title, "notas");
    EXPECT_EQ(kit.items.get()[1].location, QString::fromStdString(notes.string()));
    EXPECT_EQ(kit.items.get()[2].title, "mapa");
    EXPECT_EQ(kit.items.get()[2].kind, KitItem::Kind::file);
    EXPECT_EQ(decodedStoredList(), kit.items.get());
}

TEST_F(ClassKitStore, AddWebAndRemove) {
    EXPECT_FALSE(kit.add(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(kit.items->empty());
    EXPECT_FALSE(UserDefaults::standard().contains("kit.items"));

    EXPECT_TRUE(kit.add(QStringLiteral("youtu.be/abc")));
    EXPECT_TRUE(kit.add(QStringLiteral("youtu.be/abc")));
    ASSERT_EQ(kit.items->size(), 2u);
    EXPECT_EQ(kit.items->front().kind, KitItem::Kind::video);

    const KitItem first = kit.items->front();
    const KitItem stranger = *KitItem::web("example.com");
    UserDefaults::standard().remove("kit.items");
    kit.remove(stranger);
    EXPECT_EQ(kit.items->size(), 2u);
    EXPECT_EQ(decodedStoredList(), kit.items.get());

    kit.remove(first);
    ASSERT_EQ(kit.items->size(), 1u);
    EXPECT_NE(kit.items->front().id, first.id);
    EXPECT_EQ(decodedStoredList(), kit.items.get());
}

TEST_F(ClassKitStore, OpenHandsTheItemOnAndMarksAChapter) {
    const fs::path guide = file("Guía.pdf");
    const KitItem present{QUuid::createUuid(), KitItem::Kind::file, "Guía", QString::fromStdString(guide.string())};
    const KitItem moved{QUuid::createUuid(), KitItem::Kind::file, "Mapa", QString::fromStdString((dir.path() / "mapa.png").string())};
    const KitItem link = *KitItem::web("https://es.wikipedia.org/wiki/Onda");
    const KitItem script{QUuid::createUuid(), KitItem::Kind::link, "Raro", "javascript:alert(1)"};
    const KitItem local{QUuid::createUuid(), KitItem::Kind::link, "Local", "file:///etc/passwd"};

    kit.open(moved);
    EXPECT_EQ(recorder.messages, QStringList{"No se encuentra «Mapa»"});
    EXPECT_TRUE(recorder.chapters.empty());
    EXPECT_TRUE(opened.empty());

    kit.open(present);
    kit.open(link);
    kit.open(script);
    kit.open(local);
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(present.location), QUrl(link.location)}));
    ASSERT_EQ(recorder.chapters.size(), 2u);
    EXPECT_EQ(recorder.chapters[0], std::make_pair(QStringLiteral("Guía"), std::optional<QString>(present.location)));
    EXPECT_EQ(recorder.chapters[1], std::make_pair(link.title, std::optional<QString>(link.location)));

    ClassKit::setRecorder(nullptr);
    kit.open(link);
    kit.open(moved);
    EXPECT_EQ(opened.size(), 3u);
}

} // namespace
} // namespace zelvo
