#include "TestSupport.h"
#include "classkit/ClassKit.h"
#include "classkit/KitSetupSection.h"
#include "platform/defaults/UserDefaults.h"
#include "theme/SetupToggle.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

void type(QWidget* field, Qt::Key key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
}

class KitSetupSectionTest : public ::testing::Test {
protected:
    test::TempDir dir;
    ClassKit& kit = start();
    KitSetupSection section;

    ClassKit& start() {
        UserDefaults::setStandardFile(dir.path() / "defaults.json");
        ClassKit::shared().reload();
        ClassKit::shared().items = std::vector<KitItem>{};
        return ClassKit::shared();
    }

    ~KitSetupSectionTest() override {
        kit.items = std::vector<KitItem>{};
        kit.copyFiles = true;
        UserDefaults::setStandardFile(std::nullopt);
    }

    // The title stored in the user defaults for the first item.
    QString storedFirstTitle() {
        const QByteArray stored = UserDefaults::standard().data(QString::fromLatin1(ClassKit::itemsKey)).value_or(QByteArray());
        const QByteArray record = "{\"video\":\"\",\"items\":" + stored + ",\"chapters\":[],\"copied\":[]}";
        const auto data = ClassKit::ClassData::fromJson(record);
        return data && !data->items.empty() ? data->items.front().title : QStringLiteral("<nada>");
    }

    fs::path file(const std::string& name) {
        const fs::path path = dir.path() / name;
        std::ofstream(path) << "x";
        return path;
    }

    bool dropFiles(QMimeData& data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&section, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&section, &drop);
        return drop.isAccepted();
    }
};

TEST_F(KitSetupSectionTest, HintAndEmptyButtonFollowTheList) {
    EXPECT_FALSE(section.hint()->isHidden());
    EXPECT_TRUE(section.emptyButton()->isHidden());

    kit.add(std::vector<fs::path>{file("Guía.pdf")});
    ASSERT_TRUE(test::waitUntil([&] { return section.nameFields().size() == 1; }));
    EXPECT_TRUE(section.hint()->isHidden());
    EXPECT_FALSE(section.emptyButton()->isHidden());
    EXPECT_EQ(section.nameFields().front()->text(), kit.items->front().title);

    section.emptyButton()->click();
    EXPECT_TRUE(kit.items->empty());
    ASSERT_TRUE(test::waitUntil([&] { return section.nameFields().isEmpty(); }));
    EXPECT_FALSE(section.hint()->isHidden());
    EXPECT_TRUE(section.emptyButton()->isHidden());
}

TEST_F(KitSetupSectionTest, EveryKeystrokeOfANameIsSavedAndABlankNameToo) {
    kit.add(std::vector<fs::path>{file("a.pdf")});
    ASSERT_TRUE(test::waitUntil([&] { return section.nameFields().size() == 1; }));
    QLineEdit* name = section.nameFields().front();
    name->selectAll();
    type(name, Qt::Key_Backspace);
    EXPECT_EQ(storedFirstTitle(), QString());
    for (const QString& letter : {QStringLiteral("T"), QStringLiteral("e"), QStringLiteral("m"), QStringLiteral("a")}) {
        type(name, Qt::Key_unknown, letter);
        test::pump(std::chrono::milliseconds(10));
        EXPECT_EQ(storedFirstTitle(), name->text()) << "saved after each letter";
    }
    EXPECT_EQ(kit.items->front().title, QStringLiteral("Tema"));
    // The row the teacher types in stays the same field.
    EXPECT_EQ(section.nameFields().front(), name);

    // A row whose item is gone takes no writes.
    const KitItem gone = kit.items->front();
    kit.remove(gone);
    KitSetupSection::binding(gone).set(QStringLiteral("nada"));
    EXPECT_TRUE(kit.items->empty());
    EXPECT_EQ(KitSetupSection::binding(gone).get(), QString());
}

TEST_F(KitSetupSectionTest, LinkFieldAddsGoodLinksAndFlagsBadOnes) {
    EXPECT_FALSE(section.addLinkButton()->isEnabled());
    section.linkField()->setText(QStringLiteral("   "));
    EXPECT_TRUE(section.addLinkButton()->isEnabled()) << "blanks count as text";
    section.addLinkButton()->click();
    EXPECT_FALSE(section.errorLine()->isHidden());
    EXPECT_EQ(section.linkField()->text(), QStringLiteral("   "));
    section.linkField()->setText(QStringLiteral("  x"));
    EXPECT_TRUE(section.errorLine()->isHidden());

    section.linkField()->setText(QStringLiteral("https://www.youtube.com/watch?v=abc"));
    type(section.linkField(), Qt::Key_Return);
    ASSERT_EQ(kit.items->size(), 1u);
    EXPECT_EQ(kit.items->front().kind, KitItem::Kind::video);
    EXPECT_TRUE(section.linkField()->text().isEmpty());
    EXPECT_TRUE(section.errorLine()->isHidden());
}

// The set-up panel starts a recording on Return; a Return typed in the link field must only add the link.
TEST_F(KitSetupSectionTest, ReturnInTheLinkFieldNeverReachesThePanel) {
    struct Panel : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent* event) override {
            ++keys;
            event->accept();
        }
    } panel;
    section.setParent(&panel);
    int links = 0;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QKeyEvent overriding(QEvent::ShortcutOverride, key, modifiers);
        overriding.ignore();
        QApplication::sendEvent(section.linkField(), &overriding);
        EXPECT_TRUE(overriding.isAccepted()) << "the field claims the key before any shortcut";

        section.linkField()->setText(QStringLiteral("https://www.youtube.com/watch?v=abc%1").arg(++links));
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(section.linkField(), &press);
        EXPECT_EQ(kit.items->size(), static_cast<size_t>(links));
        EXPECT_TRUE(section.linkField()->text().isEmpty());
    }
    EXPECT_EQ(panel.keys, 0);
    section.setParent(nullptr);
}

TEST_F(KitSetupSectionTest, RemoveButtonAndCopySwitchGoToTheKit) {
    kit.add(std::vector<fs::path>{file("uno.pdf"), file("dos.pdf")});
    ASSERT_TRUE(test::waitUntil([&] { return section.nameFields().size() == 2; }));
    static_cast<QAbstractButton*>(section.removeButton(0))->click();
    ASSERT_EQ(kit.items->size(), 1u);
    EXPECT_EQ(kit.items->front().title, QStringLiteral("dos"));
    ASSERT_TRUE(test::waitUntil([&] { return section.nameFields().size() == 1; }));

    EXPECT_TRUE(section.copySwitch()->isOn());
    section.copySwitch()->setOn(false);
    EXPECT_FALSE(kit.copyFiles);
    kit.copyFiles = true;
    EXPECT_TRUE(section.copySwitch()->isOn());
}

TEST_F(KitSetupSectionTest, DroppedFilesAreAddedOneByOneAndOtherDropsRefused) {
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("a.pdf").string())),
                   QUrl::fromLocalFile(QString::fromStdString(file("b.key").string())),
                   QUrl::fromLocalFile(QString::fromStdString(file("c.png").string()))});
    ASSERT_TRUE(dropFiles(files));
    ASSERT_TRUE(test::waitUntil([&] { return kit.items->size() == 3; }));
    EXPECT_EQ(kit.items.get()[1].title, QStringLiteral("b"));

    QMimeData again;
    again.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir.path() / "a.pdf").string()))});
    ASSERT_TRUE(dropFiles(again));
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(kit.items->size(), 3u) << "already in the kit";

    QMimeData text;
    text.setText(QStringLiteral("hola"));
    EXPECT_FALSE(dropFiles(text));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org"))});
    EXPECT_FALSE(dropFiles(web));
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(kit.items->size(), 3u);
}

} // namespace
} // namespace zelvo
