#include "library/LibraryView.h"

#include "LibraryFixture.h"
#include "LibraryViewFixture.h"
#include "TestSupport.h"
#include "library/EmptyLibrary.h"
#include "library/Library.h"
#include "library/LibraryGrid.h"
#include "library/RecordingCard.h"
#include "library/Sidecar.h"
#include "platform/desktop/Alerts.h"
#include "settings/Format.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <thread>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Recording titled(const std::string& name, double duration = 0, int64_t size = 0) {
    Recording recording;
    recording.url = fs::path("/videos") / (name + ".mp4");
    recording.duration = duration;
    recording.size = size;
    return recording;
}

std::vector<std::string> titles(const std::vector<Recording>& rows) {
    std::vector<std::string> names;
    for (const Recording& row : rows) {
        names.push_back(row.title().toStdString());
    }
    return names;
}

QAction* menuAction(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

class LibraryViewTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path folder = dir.path() / "Zelvo Studio";
    test::CountingRecorder recorder;

    void SetUp() override { fs::create_directories(folder); }

    // Files made one after another, so that their creation dates differ.
    void makeInOrder(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            test::writeFile(folder / name);
            std::this_thread::sleep_for(20ms);
        }
    }

    static void showView(LibraryView& view) {
        view.resize(1120, 740);
        view.show();
        test::pump(50ms);
    }

    static const Recording& rowNamed(const Library& library, const std::string& name) {
        for (const Recording& row : library.items.get()) {
            if (row.url.filename() == name) {
                return row;
            }
        }
        throw std::runtime_error("no row " + name);
    }
};

} // namespace

TEST(LibrarySearchTest, TrimsBlanksAndIgnoresCase) {
    const std::vector<Recording> items{titled("Clase 3"), titled("Otra cosa"), titled("mi clase"), titled("Cláse")};
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {"Clase 3", "Otra cosa", "mi clase", "Cláse"}},
        {" \t  ", {"Clase 3", "Otra cosa", "mi clase", "Cláse"}},
        {"  CLASE\t", {"Clase 3", "mi clase"}},
        {"clá", {"Cláse"}},
        {"SE 3", {"Clase 3"}},
        {"\nclase", {}}, // line breaks are not blanks
        {"física", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(titles(LibraryView::filter(items, QString::fromUtf8(c.query))), c.expected);
    }
}

TEST(LibrarySearchTest, SummaryCoversTheWholeLibrary) {
    struct Case {
        std::vector<Recording> items;
        const char* start;
        int64_t bytes;
    };
    const Case cases[] = {
        {{titled("a", 42, 1000)}, "1 grabación · 00:42 en total · ", 1000},
        {{titled("a", 3600, 5'000'000), titled("b", 125, 2'500'000)}, "2 grabaciones · 1:02:05 en total · ", 7'500'000},
        {{titled("a", 0, 1), titled("b", 0, 2), titled("c", 59.5, 3)}, "3 grabaciones · 00:59 en total · ", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(LibraryView::summary(c.items), QString::fromUtf8(c.start) + Format::bytes(c.bytes));
    }
}

TEST_F(LibraryViewTest, GridListsTheStoreNewestFirstAndSearchFilters) {
    makeInOrder({"Clase 1.mp4", "Repaso.mp4", "clase 2.mp4"});
    Library library(folder);
    LibraryView view(library);
    showView(view);

    EXPECT_EQ(titles(view.grid()->rows()), (std::vector<std::string>{"clase 2", "Repaso", "Clase 1"}));
    EXPECT_TRUE(view.titleRow()->isVisible());
    EXPECT_TRUE(view.creditLine()->isVisible());
    EXPECT_TRUE(view.grid()->isVisible());
    EXPECT_EQ(view.emptyScreen(), nullptr);
    EXPECT_TRUE(view.statsLabel()->text().startsWith(QStringLiteral("3 grabaciones · 00:00 en total · ")));
    for (const Recording& row : library.items.get()) {
        ASSERT_NE(view.grid()->card(row.url), nullptr);
        EXPECT_TRUE(view.grid()->card(row.url)->isVisible());
    }

    view.searchField()->setText(QStringLiteral(" CLASE "));
    EXPECT_EQ(titles(view.grid()->rows()), (std::vector<std::string>{"clase 2", "Clase 1"}));
    EXPECT_EQ(view.grid()->card(rowNamed(library, "Repaso.mp4").url), nullptr) << "a card left out is gone";

    view.searchField()->setText(QStringLiteral("nada"));
    EXPECT_TRUE(view.noMatchLabel()->isVisible());
    EXPECT_EQ(view.noMatchLabel()->text(), QStringLiteral("Sin resultados para tu búsqueda."));
    EXPECT_FALSE(view.grid()->isVisible());
    EXPECT_TRUE(view.titleRow()->isVisible());
    EXPECT_TRUE(view.creditLine()->isVisible());
    EXPECT_TRUE(view.statsLabel()->text().startsWith(QStringLiteral("3 grabaciones"))) << "the summary ignores the search";
}

TEST_F(LibraryViewTest, GridMakesCardsOnlyAsTheyComeIntoView) {
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
        names.push_back("Clase " + std::to_string(i) + ".mp4");
    }
    for (const auto& name : names) {
        test::writeFile(folder / name);
    }
    Library library(folder);
    LibraryView view(library);
    showView(view);

    const size_t first = view.grid()->cards().size();
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 60u);
    const fs::path oldest = library.items->back().url;
    EXPECT_EQ(view.grid()->card(oldest), nullptr);

    auto* scroller = view.grid()->parentWidget();
    while (scroller != nullptr && qobject_cast<QAbstractScrollArea*>(scroller) == nullptr) {
        scroller = scroller->parentWidget();
    }
    ASSERT_NE(scroller, nullptr);
    QScrollBar* bar = static_cast<QAbstractScrollArea*>(scroller)->verticalScrollBar();
    bar->setValue(bar->maximum());
    test::pump(20ms);
    ASSERT_NE(view.grid()->card(oldest), nullptr) << "the last card is made once it scrolls into view";
    EXPECT_TRUE(view.grid()->card(oldest)->isVisible());
    EXPECT_LT(view.grid()->cards().size(), 60u) << "the rows skipped over are still not made";
}

// Only the card under the pointer looks hovered, also when the cards move under a still pointer
// (wheel scrolling, a new layout) or the pointer comes back from a menu.
TEST_F(LibraryViewTest, HoverFollowsThePointerNotOnlyItsEvents) {
    for (int i = 0; i < 12; ++i) {
        test::writeFile(folder / ("Clase " + std::to_string(i) + ".mp4"));
    }
    Library library(folder);
    LibraryView view(library);
    showView(view);
    LibraryGrid* grid = view.grid();
    QPoint pointer;
    grid->setPointerSource([&] { return pointer; });
    const auto hovered = [&] {
        std::vector<fs::path> urls;
        for (const auto& [url, card] : grid->cards()) {
            if (card->isHovered()) {
                urls.push_back(url);
            }
        }
        return urls;
    };
    const auto centreOf = [&](const Recording& row) {
        RecordingCard* card = grid->card(row.url);
        return card->mapToGlobal(card->rect().center());
    };

    const Recording first = library.items->at(0);
    const Recording second = library.items->at(1);
    pointer = centreOf(first);
    grid->followPointer();
    EXPECT_EQ(hovered(), std::vector<fs::path>{first.url});

    // A card left hovered by a missed leave event loses the look at the next re-layout.
    grid->card(second.url)->setHovered(true);
    grid->resize(grid->width() - 40, grid->height());
    test::pump(20ms);
    EXPECT_LE(hovered().size(), 1u);

    // The wheel scrolls the cards under the still pointer: the one now under it takes the look.
    QWidget* ancestor = grid->parentWidget();
    while (ancestor != nullptr && qobject_cast<QAbstractScrollArea*>(ancestor) == nullptr) {
        ancestor = ancestor->parentWidget();
    }
    auto* scroller = qobject_cast<QAbstractScrollArea*>(ancestor);
    ASSERT_NE(scroller, nullptr);
    pointer = centreOf(first);
    grid->followPointer();
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->value() + 300);
    test::pump(20ms);
    const auto now = hovered();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now.front(), first.url);
    RecordingCard* under = grid->card(now.front());
    EXPECT_TRUE(under->rect().contains(under->mapFromGlobal(pointer)));

    // Off the grid, nothing is hovered.
    pointer = view.mapToGlobal(QPoint(-50, -50));
    grid->followPointer();
    EXPECT_TRUE(hovered().empty());
}

TEST_F(LibraryViewTest, EmptyLibraryShowsOnlyTheHeaderAndTheEmptyScreen) {
    Library library(folder);
    LibraryView view(library);
    showView(view);

    ASSERT_NE(view.emptyScreen(), nullptr);
    EXPECT_TRUE(view.emptyScreen()->isVisible());
    EXPECT_FALSE(view.titleRow()->isVisible());
    EXPECT_FALSE(view.creditLine()->isVisible());
    EXPECT_FALSE(view.grid()->isVisible());
    EXPECT_FALSE(view.noMatchLabel()->isVisible());

    view.newRecordingButton()->click();
    EXPECT_EQ(recorder.setupRequests, 1);

    test::writeFile(folder / "Nueva.mp4");
    library.reload();
    EXPECT_EQ(view.emptyScreen(), nullptr);
    EXPECT_TRUE(view.grid()->isVisible());

    fs::remove(folder / "Nueva.mp4");
    library.reload();
    ASSERT_NE(view.emptyScreen(), nullptr);
    EXPECT_TRUE(view.emptyScreen()->isVisible());
}

TEST_F(LibraryViewTest, FocusOpensTheListedRecordingAndClearsIt) {
    makeInOrder({"Uno.mp4", "Dos.mp4"});
    Library library(folder);
    LibraryView view(library);
    showView(view);
    EXPECT_FALSE(view.selected());

    library.focus = folder / "Uno.mp4";
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->url, folder / "Uno.mp4");
    EXPECT_FALSE(library.focus.get()) << "the focus is cleared once opened";
    ASSERT_NE(view.playerPage(), nullptr);
    QWidget* first = view.playerPage();

    // A focus not listed yet stays set and is opened when the view comes on screen again.
    library.focus = folder / "Tres.mp4";
    EXPECT_EQ(view.selected()->url, folder / "Uno.mp4");
    EXPECT_EQ(library.focus.get(), folder / "Tres.mp4");
    test::writeFile(folder / "Tres.mp4");
    view.hide();
    view.show();
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->url, folder / "Tres.mp4");
    EXPECT_FALSE(library.focus.get());
    EXPECT_NE(view.playerPage(), first) << "another recording gets its own page";

    view.select(std::nullopt);
    EXPECT_FALSE(view.selected());
    EXPECT_EQ(view.playerPage(), nullptr);
}

TEST_F(LibraryViewTest, CardClickAndMenuOpenThePlayer) {
    makeInOrder({"Uno.mp4"});
    Library library(folder);
    LibraryView view(library);
    showView(view);
    const Recording row = library.items->front();

    emit view.grid()->card(row.url)->activated();
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->url, row.url);
    view.select(std::nullopt);

    std::unique_ptr<QMenu> menu(view.makeMenu(row, &view));
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts, (QStringList{"Reproducir", "Renombrar…", "Mostrar en la carpeta", "Copiar video", "-",
                                  "Mover a la papelera"}));
    // Drawn in the theme, with only the trash marked as destructive (in red).
    EXPECT_NE(qobject_cast<ThemedMenu*>(menu.get()), nullptr);
    for (QAction* action : menu->actions()) {
        const bool trash = action->text() == QStringLiteral("Mover a la papelera");
        EXPECT_EQ(ThemedMenu::isDestructive(action), trash) << action->text().toStdString();
        if (!action->isSeparator()) {
            EXPECT_EQ(ThemedMenu::textColor(action) == Theme::rec(), trash) << action->text().toStdString();
        }
    }
    menuAction(*menu, QStringLiteral("Reproducir"))->trigger();
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->url, row.url);
}

TEST_F(LibraryViewTest, RenameDialogRenamesOrDropsFailuresSilently) {
    makeInOrder({"Tomada.mp4", "Clase.mp4"});
    Library library(folder);
    LibraryView view(library);
    showView(view);

    struct Case {
        const char* button;
        const char* typed;
        std::vector<std::string> files; // the videos afterwards
    };
    const Case cases[] = {
        {"cancel", "Otra", {"Clase.mp4", "Tomada.mp4"}},
        {"save", "Tomada", {"Clase.mp4", "Tomada.mp4"}}, // taken: nothing changes, no message
        {"save", ".oculta", {"Clase.mp4", "Tomada.mp4"}},
        {"save", "Química", {"Química.mp4", "Tomada.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.typed);
        const Recording row = library.items->front();
        std::unique_ptr<QMenu> menu(view.makeMenu(row, &view));
        menuAction(*menu, QStringLiteral("Renombrar…"))->trigger();
        ASSERT_TRUE(view.renaming());
        ASSERT_NE(view.renameDialog(), nullptr);
        EXPECT_TRUE(view.renameDialog()->isVisible());
        EXPECT_EQ(view.renameDialog()->windowTitle(), QStringLiteral("Renombrar grabación"));
        EXPECT_EQ(view.renameField()->text(), row.title()) << "the field starts with the current title";
        EXPECT_EQ(view.renameField()->placeholderText(), QStringLiteral("Nombre"));

        view.renameField()->setText(QString::fromUtf8(c.typed));
        view.renameDialog()->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        EXPECT_FALSE(view.renameDialog()->isVisible());
        EXPECT_FALSE(view.renaming());
        library.reload();
        std::vector<std::string> files;
        for (const Recording& item : library.items.get()) {
            files.push_back(item.url.filename().string());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(window->isVisible() && qobject_cast<QMessageBox*>(window) != nullptr) << "no message is shown";
        }
    }
}

TEST_F(LibraryViewTest, RenameDialogSavesOnReturnAndCancelsOnEscape) {
    makeInOrder({"Clase.mp4"});
    Library library(folder);
    LibraryView view(library);
    showView(view);

    struct Case {
        Qt::Key key;
        const char* typed;
        const char* file; // the video afterwards
    };
    const Case cases[] = {
        {Qt::Key_Escape, "Otra", "Clase.mp4"},
        {Qt::Key_Return, "Química", "Química.mp4"},
        {Qt::Key_Enter, "Física", "Física.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::unique_ptr<QMenu> menu(view.makeMenu(library.items->front(), &view));
        menuAction(*menu, QStringLiteral("Renombrar…"))->trigger();
        ASSERT_NE(view.renameDialog(), nullptr);
        view.renameField()->setText(QString::fromUtf8(c.typed));
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(view.renameField(), &press);
        EXPECT_FALSE(view.renameDialog()->isVisible());
        library.reload();
        ASSERT_EQ(library.items->size(), 1u);
        EXPECT_EQ(library.items->front().url.filename().string(), c.file);
    }
}

TEST_F(LibraryViewTest, TrashAsksFirstAndCancelKeepsTheFile) {
    makeInOrder({"Clase.mp4"});
    Library library(folder);
    LibraryView view(library);
    showView(view);
    const Recording row = library.items->front();

    std::unique_ptr<QMenu> menu(view.makeMenu(row, &view));
    menuAction(*menu, QStringLiteral("Mover a la papelera"))->trigger();
    ASSERT_TRUE(view.trashing());
    QMessageBox* box = view.trashDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("¿Mover a la papelera?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Podrás recuperarla desde la Papelera."));
    EXPECT_TRUE(fs::exists(row.url)) << "nothing moves before the answer";
    // The confirming button is the destructive one and says so in red; the dialog uses the theme's accent.
    EXPECT_EQ(box->findChild<QPushButton*>(Alerts::buttonName(0))->palette().color(QPalette::ButtonText), Theme::rec());
    EXPECT_NE(box->findChild<QPushButton*>(Alerts::buttonName(1))->palette().color(QPalette::ButtonText), Theme::rec());
    EXPECT_EQ(box->palette().color(QPalette::Highlight), Theme::brand());

    box->findChild<QPushButton*>(Alerts::buttonName(1))->click();
    EXPECT_FALSE(view.trashing());
    EXPECT_TRUE(fs::exists(row.url));
    EXPECT_EQ(library.items->size(), 1u);
}

} // namespace zelvo
