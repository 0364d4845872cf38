#include "library/PlayerPage.h"

#include "LibraryFixture.h"
#include "LibraryViewFixture.h"
#include "TestSupport.h"
#include "classkit/ClassKit.h"
#include "library/ClassFolderSection.h"
#include "library/DriveLinkSection.h"
#include "library/DriveShare.h"
#include "library/Library.h"
#include "library/LibraryView.h"
#include "library/LibraryWindow.h"
#include "library/MarkerChip.h"
#include "library/TrimBar.h"
#include "library/TrimTimeline.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Alerts.h"
#include "settings/Format.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <set>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool chipIsOn(const StyledButton* chip) {
    return std::get<ChipStyle>(chip->buttonStyle()).on;
}

class PlayerPageTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path folder = dir.path() / "Zelvo Studio";
    std::unique_ptr<Library> library;
    std::vector<Error> errors;
    int backs = 0;

    void SetUp() override {
        fs::create_directories(folder);
        library = std::make_unique<Library>(folder);
    }

    // A row that only the page knows: its file does not exist.
    static Recording detached(double duration, std::vector<double> markers = {}, QStringList titles = {}) {
        Recording recording;
        recording.url = "/nonexistent/Clase.mp4";
        recording.created = QDateTime::currentDateTime();
        recording.duration = duration;
        recording.markers = std::move(markers);
        recording.markerTitles = std::move(titles);
        return recording;
    }

    // A sample video filed in the store, once its duration is known.
    Recording filed(const std::string& name) {
        test::copySample(folder / name);
        library->reload();
        EXPECT_TRUE(test::waitUntil([&] {
            for (const auto& row : library->items.get()) {
                if (row.url.filename() == name && row.duration > 0) {
                    return true;
                }
            }
            return false;
        }, 60s));
        for (const auto& row : library->items.get()) {
            if (row.url.filename() == name) {
                return row;
            }
        }
        return {};
    }

    std::unique_ptr<PlayerPage> open(const Recording& recording) {
        auto page = std::make_unique<PlayerPage>(recording, [this] { ++backs; }, *library);
        page->setErrorPresenter([this](const Error& error) { errors.push_back(error); });
        page->resize(1120, 740);
        return page;
    }
};

} // namespace

TEST_F(PlayerPageTest, LabelsOfSpeedsMarkersAndTheMetaLine) {
    QStringList speeds;
    for (const float speed : PlayerPage::speeds()) {
        speeds << PlayerPage::speedLabel(speed);
    }
    EXPECT_EQ(speeds, (QStringList{"1×", "1.25×", "1.5×", "2.0×"}));

    const Recording recording = detached(300, {12, 65, 200, 42}, {"Marcador 1", "Marcador 2", "", });
    const QStringList expected = {"◆ 00:12 · Marcador 1", "◆ 01:05 · Marcador 2", "◆ 03:20 · ", "◆ 00:42 · 4"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(PlayerPage::markerLabel(recording, i), expected[i]);
    }

    Recording meta = detached(754);
    meta.size = 1500000;
    meta.created = QDateTime(QDate(2025, 3, 5), QTime(14, 30));
    EXPECT_EQ(PlayerPage::metaLine(meta), QStringLiteral("12:34 · ") + Format::bytes(1500000) +
                                              QStringLiteral(" · 5 de marzo de 2025, 14:30"));
    EXPECT_TRUE(PlayerPage::metaLine(detached(0)).startsWith(QStringLiteral("00:00 · ")));
}

TEST_F(PlayerPageTest, ShowsMarkersOrTheHint) {
    auto page = open(detached(300, {12, 65, 200}, {"Marcador 1", "Marcador 2"}));
    QStringList chips;
    for (const auto* chip : page->markerChips()) {
        chips << chip->toolTip();
    }
    EXPECT_EQ(page->markerChips()[1]->text(), QStringLiteral("◆ 01:05 · Marcador 2"));
    EXPECT_EQ(page->markerChips()[2]->text(), QStringLiteral("◆ 03:20 · 3"));
    EXPECT_EQ(chips, (QStringList{"◆ 00:12 · Marcador 1", "◆ 01:05 · Marcador 2", "◆ 03:20 · 3"}));
    EXPECT_TRUE(page->markersHint()->isHidden());

    auto empty = open(detached(300));
    EXPECT_TRUE(empty->markerChips().empty());
    EXPECT_FALSE(empty->markersHint()->isHidden());
    EXPECT_EQ(empty->markersHint()->text(),
              QStringLiteral("Pulsa Ctrl+M o el botón de marcador mientras grabas para marcar momentos clave."));
}

// The grid has as many columns as fit at 92 points or more, one chip a cell in reading order.
TEST_F(PlayerPageTest, MarkerGridHasColumnsOfAtLeast92Points) {
    using Cell = PlayerPage::MarkerGrid::Cell;
    struct Case {
        int available;
        int columns;
        int columnWidth;
    };
    for (const Case& c : std::vector<Case>{{266, 2, 129}, {191, 1, 191}, {192, 2, 92}, {400, 4, 94}, {90, 1, 90}}) {
        const auto grid = PlayerPage::markerGrid(5, c.available);
        EXPECT_EQ(grid.columns, c.columns) << c.available;
        EXPECT_EQ(grid.columnWidth, c.columnWidth) << c.available;
    }
    EXPECT_EQ(PlayerPage::markerGrid(3, 266).cells, (std::vector<Cell>{{0, 0}, {0, 1}, {1, 0}}));
}

// The chips a teacher gets ("◆ 00:08 · Marcador 1", wider than a column) fill two columns, each as wide as
// its column, side by side without overlapping, their whole labels drawn on up to two lines; only a label
// too long for two lines is cut, and the help text keeps it whole.
TEST_F(PlayerPageTest, MarkerChipsFillTwoColumnsWithTheirWholeLabels) {
    const QString longTitle = QStringLiteral("Repaso de la fotosíntesis y de la respiración celular en plantas");
    struct Case {
        std::vector<double> markers;
        QStringList titles;
    };
    for (const auto& c : std::vector<Case>{
             {{8, 20, 35, 61, 95, 130}, {"Marcador 1", "Marcador 2", "Marcador 3", "Marcador 4", "Marcador 5", "Marcador 6"}},
             {{12, 42, 65}, {}},
             {{5, 12, 65}, {"Introducción", "Marcador 2", longTitle}}}) {
        auto page = open(detached(400, c.markers, c.titles));
        page->show();
        test::pump(50ms);
        const int row = page->sidePanel()->width() - 2 * 22;
        const int rowLeft = 22;
        const auto& chips = page->markerChips();
        ASSERT_EQ(chips.size(), c.markers.size());
        std::vector<QRect> boxes;
        std::set<int> columns;
        for (size_t i = 0; i < chips.size(); ++i) {
            const auto* chip = static_cast<const MarkerChip*>(chips[i]);
            const QString label = PlayerPage::markerLabel(page->recording(), static_cast<int>(i));
            const QRect box(chip->mapTo(page->sidePanel(), QPoint(0, 0)), chip->size());
            EXPECT_EQ(chip->toolTip(), label);
            EXPECT_EQ(box.width(), (row - 8) / 2) << label.toStdString();
            EXPECT_GE(box.width(), 92);
            EXPECT_GE(box.left(), rowLeft);
            EXPECT_LE(box.right(), rowLeft + row - 1) << label.toStdString();
            for (const QRect& other : boxes) {
                EXPECT_FALSE(box.intersects(other)) << label.toStdString();
            }
            boxes.push_back(box);
            columns.insert(box.left());
            EXPECT_LE(chip->lines().size(), 2);
            if (label.size() < 40) {
                EXPECT_EQ(chip->lines().join(QLatin1Char(' ')), label);
            } else {
                EXPECT_TRUE(chip->lines().back().endsWith(QStringLiteral("…"))) << chip->lines().join('|').toStdString();
            }
        }
        EXPECT_EQ(columns.size(), 2u);
    }
}

// At the library window's size, a recording with the name the recorder gives and its markers shows its Drive
// block and every action without scrolling.
TEST_F(PlayerPageTest, DriveAndActionsShowWithoutScrollingAtTheWindowsSize) {
    Recording marked = filed("Grabación 7 mar 2026 a las 09.05.mp4");
    marked.markers = {8, 20, 35, 61};
    marked.markerTitles = {"Marcador 1", "Marcador 2", "Marcador 3", "Marcador 4"};
    // The room the library window's default size leaves the page.
    auto own = open(marked);
    own->resize(1120, 715);
    own->show();
    test::pump(100ms);
    QScrollArea* scroll = own->sideScroll();
    const QRect visible(QPoint(0, 0), scroll->viewport()->size());
    // The panel's wrapping lines settle their heights over a few layout passes.
    EXPECT_TRUE(test::waitUntil([&] { return !scroll->verticalScrollBar()->isVisible(); }, 10s))
        << "card " << own->sidePanel()->height() << " in " << scroll->viewport()->height();
    std::vector<QWidget*> parts = {own->driveLinkSection(), own->copyButton(), own->trimButton()};
    for (auto* button : own->sidePanel()->findChildren<StyledButton*>()) {
        if (button->text() == QStringLiteral("Mover a la papelera")) {
            parts.push_back(button);
        }
    }
    ASSERT_EQ(parts.size(), 4u);
    for (const QWidget* part : parts) {
        const QRect box(part->mapTo(scroll->viewport(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(visible.contains(box)) << part->metaObject()->className() << " at " << box.y() << "+"
                                           << box.height() << " of " << visible.height();
    }
}

// Until the player has a picture of its own, a still stands in for it, also after a trip to full
// screen (which shows the player's own widget).
TEST_F(PlayerPageTest, StillStandsInUntilThePlayerHasAPicture) {
    auto page = open(detached(10));
    page->show();
    test::pump(50ms);
    EXPECT_TRUE(page->showsStill());
    EXPECT_FALSE(page->videoWidget()->isVisible());
    EXPECT_FALSE(page->videoRect().isEmpty());
    // Full screen is tested on the window system (PlayerPageIntegrationTest): the offscreen platform
    // cannot move the video's window between parents.
}

// The library's row for a file it found unreadable.
std::optional<Recording> unreadableRow(const Library& library, const std::string& name) {
    for (const auto& candidate : library.items.get()) {
        if (candidate.url.filename() == name && candidate.unreadable) {
            return candidate;
        }
    }
    return std::nullopt;
}

TEST_F(PlayerPageTest, AnUnreadableFileSaysSoAndCanStillBeRenamed) {
    test::writeFile(folder / "roto.mp4", "no es un video");
    library->reload();
    std::optional<Recording> row;
    ASSERT_TRUE(test::waitUntil([&] { return (row = unreadableRow(*library, "roto.mp4")).has_value(); }, 60s));
    auto page = open(*row);
    page->show();
    test::pump(50ms);
    EXPECT_TRUE(page->showsStill());
    EXPECT_EQ(page->stillMessage(), PlayerPage::unplayableText());

    page->setTitle(QStringLiteral("Para revisar"));
    page->rename();
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fs::exists(folder / "Para revisar.mp4"));
}

// The recording just made is listed while its first fragment is still being written, and taken for unreadable;
// the page opened on it plays it once the library reads the whole file.
TEST_F(PlayerPageTest, AFileTakenForUnreadableWhileWrittenPlaysOnceWhole) {
    const fs::path video = folder / "nueva.mp4";
    test::writeFile(video, "aún sin cuadros");
    library->reload();
    std::optional<Recording> row;
    ASSERT_TRUE(test::waitUntil([&] { return (row = unreadableRow(*library, "nueva.mp4")).has_value(); }, 60s));
    auto page = open(*row);
    page->show();
    test::pump(50ms);
    ASSERT_EQ(page->stillMessage(), PlayerPage::unplayableText());

    QFile file(QString::fromStdString(video.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(test::readFile(test::sampleVideo()));
    file.close();
    EXPECT_TRUE(test::waitUntil([&] { return page->stillMessage().isEmpty(); }, 60s));
    EXPECT_TRUE(test::waitUntil([&] { return page->player()->duration() > 0; }, 60s));
}

TEST_F(PlayerPageTest, SpeedChipsSetTheRateWithoutStartingPlayback) {
    auto page = open(detached(300));
    ASSERT_EQ(page->speedChips().size(), 4u);
    EXPECT_TRUE(chipIsOn(page->speedChips()[0]));
    EXPECT_FLOAT_EQ(page->rate(), 1.0f);

    page->speedChips()[2]->click();
    EXPECT_FLOAT_EQ(page->rate(), 1.5f);
    EXPECT_DOUBLE_EQ(page->player()->playbackRate(), 1.5);
    EXPECT_NE(page->player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_FALSE(chipIsOn(page->speedChips()[0]));
    EXPECT_TRUE(chipIsOn(page->speedChips()[2]));
}

TEST_F(PlayerPageTest, TrimIsOfferedFromTwoSeconds) {
    for (const auto& [duration, enabled] : std::vector<std::pair<double, bool>>{{0, false}, {1.9, false}, {2.0, true}}) {
        auto page = open(detached(duration));
        EXPECT_EQ(page->trimButton()->isEnabled(), enabled) << duration;
    }
}

TEST_F(PlayerPageTest, CopyPutsTheFileOnTheClipboardAndSaysSo) {
    auto page = open(detached(10));
    EXPECT_EQ(page->copyButton()->text(), QStringLiteral("Copiar"));
    page->copyButton()->click();
    EXPECT_TRUE(page->copied());
    EXPECT_EQ(page->copyButton()->text(), QStringLiteral("¡Copiado!"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().toLocalFile(), QStringLiteral("/nonexistent/Clase.mp4"));
}

// "Enviar archivo" offers what the desktop has; copying puts the file itself on the clipboard, in the
// form file managers paste (a URI list and GNOME's own list).
TEST_F(PlayerPageTest, SendOffersMailAnotherApplicationAndTheClipboard) {
    auto page = open(detached(10));
    QObject owner;
    const auto items = page->sendItems(&owner);
    QStringList texts;
    for (const QAction* item : items) {
        texts << item->text();
    }
    EXPECT_EQ(texts, (QStringList{"Correo electrónico…", "Abrir con otra aplicación…", "Copiar el archivo"}));
    QGuiApplication::clipboard()->clear();
    items.back()->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().toLocalFile(), QStringLiteral("/nonexistent/Clase.mp4"));
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              QByteArray("copy\nfile:///nonexistent/Clase.mp4"));
}

TEST_F(PlayerPageTest, RenameShowsTheStoredNameOrTheError) {
    filed("Otra.mp4");
    const Recording row = filed("Clase.mp4");
    auto page = open(row);

    page->setTitle(QStringLiteral("Otra"));
    page->rename();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].localizedDescription(), "Ya existe un video con ese nombre.");
    EXPECT_EQ(page->title(), QStringLiteral("Clase"));

    page->setTitle(QStringLiteral("   "));
    page->rename();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(page->title(), QStringLiteral("Clase"));

    page->setTitle(QStringLiteral("Clase 3/4"));
    page->rename();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(page->title(), QStringLiteral("Clase 3-4"));
    EXPECT_EQ(page->recording().url, folder / "Clase 3-4.mp4");
    EXPECT_TRUE(fs::exists(folder / "Clase 3-4.mp4"));
}

TEST_F(PlayerPageTest, TitleFieldCommitsOnReturnAndStaysOneLine) {
    const Recording row = filed("Clase.mp4");
    auto page = open(row);
    page->setTitle(QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("Tema 2\nrepaso"));
    page->titleField()->paste();
    EXPECT_EQ(page->title(), QStringLiteral("Tema 2 repaso"));

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(page->titleField(), &enter);
    EXPECT_EQ(page->recording().url, folder / "Tema 2 repaso.mp4");
    EXPECT_EQ(page->title(), QStringLiteral("Tema 2 repaso"));
}

TEST_F(PlayerPageTest, ClassFolderBlockOnlyWithAFolder) {
    const Recording plain = filed("Sin material.mp4");
    EXPECT_EQ(open(plain)->classFolderSection(), nullptr);

    const Recording withKit = filed("Con material.mp4");
    ASSERT_TRUE(ClassKit::writeFolder(withKit.url, {}, {{3, QStringLiteral("Marcador 1"), std::nullopt}}, false));
    auto page = open(withKit);
    ASSERT_NE(page->classFolderSection(), nullptr);
    EXPECT_EQ(page->classFolderSection()->folder(), ClassKit::folder(withKit.url));
}

// The class folder and Drive blocks together make the side panel taller than a low window: it must
// scroll then, with nothing cut off inside the card, and stay still where it fits.
TEST_F(PlayerPageTest, SidePanelIsWhollyReachableInLowWindows) {
    // The name the recorder gives takes two lines of the title field.
    const Recording withKit = filed("Grabación 7 mar 2026 a las 09.05.mp4");
    ASSERT_TRUE(ClassKit::writeFolder(withKit.url, {}, {{3, QStringLiteral("Marcador 1"), std::nullopt}}, false));
    Recording manyMarkers = withKit;
    for (int i = 0; i < 16; ++i) {
        manyMarkers.markers.push_back(10.0 * i);
    }
    struct Case {
        QSize window;
        Recording recording;
    };
    for (const auto& c : std::vector<Case>{{{1120, 740}, withKit}, {{820, 560}, withKit}, {{1120, 740}, manyMarkers},
                                           {{1400, 1000}, withKit}}) {
        auto page = open(c.recording);
        page->resize(c.window);
        page->show();
        test::pump(50ms);
        ASSERT_NE(page->classFolderSection(), nullptr);
        QWidget* panel = page->sidePanel();
        QScrollArea* scroll = page->sideScroll();
        const QString where = QStringLiteral("%1x%2, %3 markers")
                                  .arg(c.window.width())
                                  .arg(c.window.height())
                                  .arg(c.recording.markers.size());

        for (const QWidget* child : panel->findChildren<QWidget*>()) {
            if (child->isVisibleTo(panel)) {
                const QRect inPanel(child->mapTo(panel, QPoint(0, 0)), child->size());
                EXPECT_TRUE(panel->rect().contains(inPanel))
                    << where.toStdString() << " " << child->metaObject()->className();
            }
        }
        // The scroll range reaches the card's bottom edge, and the bar shows exactly when it must.
        const int viewport = scroll->viewport()->height();
        const int bottom = panel->mapTo(scroll->widget(), QPoint(0, panel->height())).y();
        EXPECT_LE(bottom, viewport + scroll->verticalScrollBar()->maximum()) << where.toStdString();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), bottom > viewport) << where.toStdString();
        EXPECT_LE(scroll->geometry().bottom(), page->height() - 30) << where.toStdString();
        // The card keeps its width and its place beside the video either way.
        EXPECT_EQ(panel->width(), 310);
        EXPECT_EQ(panel->mapTo(page.get(), QPoint(panel->width(), 0)).x(), c.window.width() - 36) << where.toStdString();
    }
}

// A recording with markers has its class folder, so its page shows both blocks. In the library window at
// its first size, with the program's menu bar, the Drive block and every action stand in the side panel's
// view from the start, whatever the Drive block says, without a scroll.
TEST_F(PlayerPageTest, DriveAndTheActionsNeedNoScrollAtTheFirstWindowSize) {
    test::CountingRecorder recorder;
    UserDefaults::setStandardFile(dir.path() / "defaults.json");
    // The name the recorder gives takes two lines of the title field, and the meta line two.
    Recording recording = filed("Grabación 7 mar 2026 a las 09.05.mp4");
    recording.markers = {8, 20};
    recording.markerTitles = {QStringLiteral("Marcador 1"), QStringLiteral("Marcador 2")};
    ASSERT_TRUE(ClassKit::writeFolder(
        recording.url, {},
        {{8, QStringLiteral("Marcador 1"), std::nullopt}, {20, QStringLiteral("Marcador 2"), std::nullopt}},
        false));
    const QString link =
        QStringLiteral("https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQrStUvWxYz012345/view?usp=sharing");
    struct Case {
        const char* name;
        std::optional<DriveShare::Status> status;
        bool storedLink = false;
    };
    const std::vector<Case> cases = {
        {"not shared yet", std::nullopt},
        {"copying", DriveShare::Copying{}},
        {"uploading", DriveShare::Uploading{12}},
        {"link copied", DriveShare::Ready{link}},
        {"link left to the teacher", DriveShare::Manual{recording.url, true}},
        {"no Drive on this machine", DriveShare::Failed{DriveShare::noDriveText()}},
        {"shared before", std::nullopt, true}, // last: the link stays stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.storedLink) {
            library->setDriveLink(link, recording.url);
        }
        DriveShare::shared().status = c.status
                                          ? std::map<fs::path, DriveShare::Status>{{recording.url, *c.status}}
                                          : std::map<fs::path, DriveShare::Status>{};
        UserDefaults::standard().remove(QString::fromLatin1(LibraryWindow::frameName));
        LibraryWindow window(*library);
        window.show();
        auto* main = qobject_cast<QMainWindow*>(window.window());
        ASSERT_NE(main, nullptr);
        auto* bar = new QMenuBar;
        bar->setNativeMenuBar(false);
        for (const char* menu : {"Zelvo Studio", "Archivo", "Edición", "Ventana", "Ayuda"}) {
            bar->addMenu(QString::fromUtf8(menu))->addAction(QStringLiteral("…"));
        }
        main->setMenuBar(bar);
        window.view()->select(recording);
        test::pump(100ms);
        auto* page = qobject_cast<PlayerPage*>(window.view()->playerPage());
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->classFolderSection(), nullptr);
        ASSERT_EQ(page->driveLinkSection()->recording().driveLink.has_value(), c.storedLink);

        QScrollArea* scroll = page->sideScroll();
        QWidget* view = scroll->viewport();
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        StyledButton* trash = nullptr;
        for (auto* button : page->sidePanel()->findChildren<StyledButton*>()) {
            if (button->text() == QStringLiteral("Mover a la papelera")) {
                trash = button;
            }
        }
        ASSERT_NE(trash, nullptr);
        for (QWidget* part :
             std::initializer_list<QWidget*>{page->driveLinkSection(), page->trimButton(), trash}) {
            const QRect inView(part->mapTo(view, QPoint(0, 0)), part->size());
            EXPECT_TRUE(view->rect().contains(inView))
                << part->metaObject()->className() << " " << inView.y() << "+" << inView.height()
                << " in a view " << view->height() << " high, window " << main->height();
        }
        // Every line of the Drive block has the height its text takes, and no more.
        for (auto* line : page->driveLinkSection()->findChildren<QLabel*>()) {
            if (line->isVisibleTo(page) && line->wordWrap()) {
                EXPECT_EQ(line->height(), line->heightForWidth(line->width())) << line->text().toStdString();
            }
        }
    }
    DriveShare::shared().status = std::map<fs::path, DriveShare::Status>{};
    UserDefaults::setStandardFile(std::nullopt);
}

TEST_F(PlayerPageTest, PanelLinesGetTheirHeightInTheLibraryWindow) {
    // Without markers the panel is short and the scroll bar hidden: its room is wider than the panel.
    const Recording plain = filed("Grabación 15 dic 2026 a las 13.08 (2).mp4");
    Recording marked = plain;
    marked.markers = {1.0, 2.0, 3.0};
    for (const Recording& recording : {plain, marked}) {
        LibraryView view(*library);
        view.resize(1120, 715);
        view.show();
        view.select(recording);
        test::pump(100ms);
        auto* page = qobject_cast<PlayerPage*>(view.playerPage());
        ASSERT_NE(page, nullptr);
        for (const QWidget* child : page->sidePanel()->findChildren<QWidget*>()) {
            if (child->isVisibleTo(page) && child->hasHeightForWidth()) {
                EXPECT_GE(child->height(), child->heightForWidth(child->width()))
                    << recording.markers.size() << " markers, " << child->metaObject()->className();
            }
        }
    }
}

TEST_F(PlayerPageTest, TrashQuestionMarksItsDestructiveChoice) {
    const auto box = PlayerPage::trashQuestion();
    EXPECT_EQ(box->text(), QStringLiteral("¿Mover a la papelera?"));
    const auto* confirm = box->findChild<QPushButton*>(Alerts::buttonName(0));
    const auto* cancel = box->findChild<QPushButton*>(Alerts::buttonName(1));
    ASSERT_TRUE(confirm != nullptr && cancel != nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Mover a la papelera"));
    EXPECT_TRUE(ThemedDialog::isDestructive(confirm));
    EXPECT_FALSE(ThemedDialog::isDestructive(cancel));
    EXPECT_EQ(box->palette().color(QPalette::Highlight), Theme::brand());
}

TEST_F(PlayerPageTest, DriveBlockFollowsTheLibraryRow) {
    const Recording row = filed("Clase.mp4");
    auto page = open(row);
    EXPECT_FALSE(page->driveLinkSection()->recording().driveLink.has_value());
    library->setDriveLink(QStringLiteral("https://drive.google.com/file/d/x/view?usp=sharing"), row.url);
    EXPECT_EQ(page->driveLinkSection()->recording().driveLink,
              QStringLiteral("https://drive.google.com/file/d/x/view?usp=sharing"));
    // The page's own copy stays as it was opened.
    EXPECT_FALSE(page->recording().driveLink.has_value());
}

TEST_F(PlayerPageTest, TrimModeRangeMarksAndApplyThreshold) {
    auto page = open(detached(10));
    page->startTrim();
    EXPECT_TRUE(page->trimming());
    EXPECT_FALSE(page->trimBar()->isHidden());
    EXPECT_FALSE(page->trimButton()->isEnabled());
    EXPECT_EQ(page->trimStart(), 0);
    EXPECT_EQ(page->trimEnd(), 10);
    EXPECT_EQ(page->trimSummary(), QStringLiteral("Empieza 00:00 · termina 00:10 · queda 00:10"));
    EXPECT_FALSE(page->trimBar()->applyButton()->isEnabled());

    page->observeTime(9.5);
    page->markStart();
    EXPECT_DOUBLE_EQ(page->trimStart(), 9.0);
    page->observeTime(0.3);
    page->markStart();
    page->markEnd();
    EXPECT_DOUBLE_EQ(page->trimStart(), 0.3);
    EXPECT_DOUBLE_EQ(page->trimEnd(), 1.3);
    EXPECT_EQ(page->trimBar()->summaryLabel()->text(), QStringLiteral("Empieza 00:00 · termina 00:01 · queda 00:01"));

    page->observeTime(3);
    page->stepBack();
    EXPECT_EQ(page->now(), 0);
    page->observeTime(8);
    page->stepForward();
    EXPECT_EQ(page->now(), 10);

    struct Case {
        double start, end;
        bool enabled;
    };
    for (const auto& c : std::vector<Case>{{0.04, 10, false}, {0.05, 10, true}, {0, 9.96, false}, {0, 9.9, true}}) {
        page->startTrim();
        page->observeTime(c.end);
        page->markEnd();
        page->observeTime(c.start);
        page->markStart();
        EXPECT_DOUBLE_EQ(page->trimStart(), c.start);
        EXPECT_DOUBLE_EQ(page->trimEnd(), c.end);
        EXPECT_EQ(page->canApplyTrim(), c.enabled) << c.start << " " << c.end;
        EXPECT_EQ(page->trimBar()->applyButton()->isEnabled(), c.enabled);
    }

    // Cancelling keeps the marks; the next start resets them.
    page->stopTrim();
    EXPECT_FALSE(page->trimming());
    EXPECT_TRUE(page->trimBar()->isHidden());
    EXPECT_TRUE(page->trimButton()->isEnabled());
    EXPECT_DOUBLE_EQ(page->trimEnd(), 9.9);
}

TEST_F(PlayerPageTest, PreviewStopsAtTheEndMarkAndAnySeekEndsIt) {
    auto page = open(detached(10));
    page->startTrim();
    page->observeTime(6);
    page->markEnd();
    page->preview();
    EXPECT_TRUE(page->previewing());
    EXPECT_EQ(page->now(), 0);
    page->observeTime(5.9);
    EXPECT_TRUE(page->previewing());
    page->observeTime(6.05);
    EXPECT_FALSE(page->previewing());
    EXPECT_NE(page->player()->playbackState(), QMediaPlayer::PlayingState);

    page->preview();
    page->seek(2);
    EXPECT_FALSE(page->previewing());
    EXPECT_EQ(page->now(), 2);

    // Play pressed while paused plays on past the end mark.
    page->preview();
    page->togglePlay();
    EXPECT_TRUE(page->previewing());
    page->togglePlay();
    EXPECT_FALSE(page->previewing());
}

TEST_F(PlayerPageTest, TimelineClampsAndKeepsItsShapes) {
    EXPECT_EQ(TrimTimeline::timeAt(-30, 400, 10), 0);
    EXPECT_EQ(TrimTimeline::timeAt(450, 400, 10), 10);
    EXPECT_DOUBLE_EQ(TrimTimeline::timeAt(100, 400, 10), 2.5);

    // A video whose duration is not known still draws a visible kept stretch.
    EXPECT_DOUBLE_EQ(TrimTimeline::keptRect(400, 0, 0, 0).width(), 2.0);
    EXPECT_EQ(TrimTimeline::keptRect(400, 10, 2.5, 5), QRectF(100, 0, 100, 34));
    EXPECT_EQ(TrimTimeline::limitRect(400, 10, 0).x(), 0);
    EXPECT_EQ(TrimTimeline::limitRect(400, 10, 10).x(), 396);
    EXPECT_EQ(TrimTimeline::playheadRect(400, 10, 10), QRectF(398, -4, 2, 42));

    // Clicks on the page's timeline seek the page.
    auto page = open(detached(10));
    page->startTrim();
    page->show();
    TrimTimeline* timeline = page->trimBar()->timeline();
    ASSERT_GT(timeline->width(), 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(timeline->width() / 2.0, 10), QPointF(), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(timeline, &press);
    EXPECT_NEAR(page->now(), 5.0, 0.1);
}

TEST_F(PlayerPageTest, LeavingEndsTrimMode) {
    PlayerPage* shown = nullptr;
    // The library shows the grid again by hiding the page.
    auto page = std::make_unique<PlayerPage>(detached(10), [&] { shown->hide(); ++backs; }, *library);
    shown = page.get();
    page->show();
    page->startTrim();
    page->goBack();
    EXPECT_EQ(backs, 1);
    EXPECT_FALSE(page->trimming());
    EXPECT_TRUE(page->trimBar()->isHidden());
}

TEST_F(PlayerPageTest, AFailedTrimShowsTheErrorAndLeavesTrimMode) {
    test::writeFile(folder / "Roto.mp4", "no es un video");
    library->reload();
    ASSERT_FALSE(library->items->empty());
    Recording row = library->items->front();
    row.duration = 10;
    auto page = open(row);
    page->startTrim();
    page->observeTime(2);
    page->markStart();
    page->applyTrim();
    ASSERT_TRUE(test::waitUntil([&] { return !page->trimBusy(); }, 60s));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].localizedDescription().empty());
    EXPECT_FALSE(page->trimming());
    EXPECT_EQ(page->player()->source(), QUrl::fromLocalFile(QString::fromStdString(row.url.string())));
    EXPECT_EQ(test::readFile(folder / "Roto.mp4"), QByteArray("no es un video"));
}

} // namespace zelvo
