#include "../presenter/ControlBarFixture.h"
#include "TestSupport.h"
#include "classkit/ClassKit.h"
#include "classkit/KitPanel.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/FloatingPanel.h"
#include "theme/DraggableHostingView.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

struct Chapters : RecorderServices {
    QStringList titles;
    void addChapter(const QString& title, const std::optional<QString>&) override { titles << title; }
    void flashMessage(const QString&) override {}
};

class KitPanelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FakeRecorder rec;
    Chapters chapters;
    std::vector<QUrl> opened;
    ClassKit& kit = start();
    KitPanel& panel = KitPanel::shared();

    ClassKit& start() {
        UserDefaults::setStandardFile(dir.path() / "defaults.json");
        RecorderLink::setShared(&rec);
        ClassKit::setRecorder(&chapters);
        ClassKit::setOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        ClassKit::shared().reload();
        return ClassKit::shared();
    }

    ~KitPanelTest() override {
        panel.hide();
        kit.items = std::vector<KitItem>{};
        ClassKit::setRecorder(nullptr);
        RecorderLink::setShared(nullptr);
        UserDefaults::setStandardFile(std::nullopt);
    }

    void giveItems(int count) {
        std::vector<KitItem> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(*KitItem::web(QStringLiteral("https://example.org/tema%1").arg(i)));
        }
        kit.items = items;
    }

    KitPanelView* view() const {
        return panel.panel()->findChild<DraggableHostingView*>()->root<KitPanelView>();
    }
};

TEST_F(KitPanelTest, EmptyKitOnlyPostsTheNotice) {
    // Hiding before any show only clears the flag.
    panel.hide();
    EXPECT_FALSE(panel.visible);

    panel.toggle();
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(rec.calls, QStringList{"flash Prepara el material en el panel de grabación"});
}

TEST_F(KitPanelTest, HeightGrowsWithTheItemsUpTo460) {
    const std::vector<std::pair<std::size_t, int>> heights = {{1, 102}, {2, 140}, {10, 444}, {11, 460}, {40, 460}};
    for (const auto& [items, height] : heights) {
        EXPECT_EQ(KitPanel::height(items), height) << items;
    }

    giveItems(3);
    panel.show();
    ASSERT_NE(panel.panel(), nullptr);
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.panel()->frame().size, (Size{270, 178}));
}

TEST_F(KitPanelTest, PlacedAtTheRightEdgeOfTheRecordingScreenAndLeftWhereTheTeacherPutsIt) {
    Screen screen = Screens::main().value();
    rec.screen = screen;
    const Rect area = screen.visibleFrame;
    giveItems(1);
    panel.show();
    EXPECT_EQ(panel.panel()->frame(), Rect(area.maxX() - 290, area.midY() - 51, 270, 102));

    // Dragged elsewhere on the screen: a new show only resizes it.
    const Rect dragged(area.minX() + 40, area.minY() + 30, 270, 102);
    panel.panel()->setFrame(dragged);
    giveItems(2);
    panel.show();
    EXPECT_EQ(panel.panel()->frame(), Rect(dragged.minX(), dragged.minY(), 270, 140));

    // Hidden and shown again: back at the right edge.
    panel.toggle();
    EXPECT_FALSE(panel.visible);
    EXPECT_FALSE(panel.panel()->isVisible());
    panel.toggle();
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.panel()->frame(), Rect(area.maxX() - 290, area.midY() - 70, 270, 140));

    // The recording's screen is elsewhere: the visible panel moves there.
    Screen other = screen;
    other.visibleFrame = Rect(area.maxX(), area.minY(), 1000, 800);
    other.frame = other.visibleFrame;
    rec.screen = other;
    panel.show();
    EXPECT_EQ(panel.panel()->frame().minX(), other.visibleFrame.maxX() - 290);
}

TEST_F(KitPanelTest, RowsFollowTheKitAndOneClickOpensAndMarksAChapter) {
    giveItems(2);
    panel.show();
    KitPanelView* content = view();
    ASSERT_TRUE(test::waitUntil([&] { return content->rows().size() == 2; }));

    std::vector<KitItem> items = kit.items;
    items.push_back(*KitItem::web(QStringLiteral("https://example.org/extra")));
    kit.items = items;
    ASSERT_TRUE(test::waitUntil([&] { return content->rows().size() == 3; }));

    content->rows()[2]->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/extra"))});
    EXPECT_EQ(chapters.titles, QStringList{kit.items->back().title});

    content->closeButton()->click();
    EXPECT_FALSE(panel.visible);
}

TEST_F(KitPanelTest, LongTitleIsShortenedInTheMiddle) {
    KitItem item = *KitItem::web(QStringLiteral("https://example.org"));
    item.title = QStringLiteral("Inicio del título ") + QString(80, u'x') + QStringLiteral(" final.pdf");
    kit.items = std::vector<KitItem>{item};
    panel.show();
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<KitRow*> rows = view()->rows();
        return rows.size() == 1 && rows.front()->shownTitle().startsWith(QStringLiteral("Inicio"));
    }));
    KitRow* row = view()->rows().front();
    row->resize(250, row->height());
    const QString shown = row->shownTitle();
    EXPECT_LT(shown.size(), item.title.size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Inicio"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("final.pdf"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
}

} // namespace
} // namespace zelvo
