#include "app/AppMenus.h"
#include "theme/Credit.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using State = RecorderController::State;

// The visible items of a menu: titles, "-" for a separator.
QStringList titles(const QMenu& menu) {
    QStringList list;
    for (const QAction* action : menu.actions()) {
        if (action->isVisible()) {
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
    }
    return list;
}

QAction* item(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// Commands that write down what ran.
struct Recorded {
    QStringList ran;
    bool doduzez = true;

    MenuCommands commands() {
        MenuCommands c;
        const auto note = [this](const char* name) { return [this, name] { ran << QString::fromLatin1(name); }; };
        c.about = note("about");
        c.hideApp = note("hide");
        c.quit = note("quit");
        c.openSetup = note("openSetup");
        c.startNow = note("start");
        c.stop = note("stop");
        c.togglePause = note("togglePause");
        c.addMarker = note("addMarker");
        c.restart = note("restart");
        c.cancel = note("cancel");
        c.showLibrary = note("library");
        c.openFolder = note("folder");
        c.openDoduzez = note("doduzez");
        c.renewDoduzezKey = note("doduzezKey");
        c.doduzezAvailable = [this] { return doduzez; };
        c.reviewPermissions = note("permissions");
        c.shortcuts = note("shortcuts");
        c.licenses = note("licenses");
        c.openCreditSite = note("site");
        return c;
    }
};

TEST(MenusTest, StatusMenuPerState) {
    const QStringList idle{"Nueva grabación…",  "Grabar ahora  Ctrl+G", "-", "Abrir biblioteca",
                           "Abrir Zelvo Doduzez", "Abrir carpeta de videos", "-", Credit::text(),
                           Credit::site(),       "-", "Salir de Zelvo Studio"};
    const struct {
        State state;
        QStringList expected;
    } cases[] = {
        {State::idle, idle},
        {State::setup, idle},
        {State::preparing, idle},
        {State::saving, idle},
        {State::recording, {"Terminar y guardar", "Pausar", "Agregar marcador", "-", "Empezar de nuevo", "Descartar"}},
        {State::paused, {"Terminar y guardar", "Reanudar", "Agregar marcador", "-", "Empezar de nuevo", "Descartar"}},
    };
    Recorded recorded;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        const auto menu = AppMenus::makeStatusMenu(c.state, recorded.commands());
        EXPECT_EQ(titles(*menu), c.expected);
        for (const QAction* action : menu->actions()) {
            // Only the credit line is a plain, disabled item; nothing carries a key.
            EXPECT_EQ(action->isEnabled(), action->text() != Credit::text()) << action->text().toStdString();
            EXPECT_TRUE(action->shortcut().isEmpty());
        }
    }
}

TEST(MenusTest, StatusMenuItemsRunTheirCommands) {
    Recorded recorded;
    const auto active = AppMenus::makeStatusMenu(State::paused, recorded.commands());
    for (const char* title : {"Terminar y guardar", "Reanudar", "Agregar marcador", "Empezar de nuevo", "Descartar"}) {
        item(*active, QString::fromUtf8(title))->trigger();
    }
    const auto idle = AppMenus::makeStatusMenu(State::idle, recorded.commands());
    for (const QString& title : {QStringLiteral("Nueva grabación…"), QStringLiteral("Grabar ahora  Ctrl+G"),
                                 QStringLiteral("Abrir biblioteca"), QStringLiteral("Abrir Zelvo Doduzez"),
                                 QStringLiteral("Abrir carpeta de videos"), Credit::text(), Credit::site(),
                                 QStringLiteral("Salir de Zelvo Studio")}) {
        item(*idle, title)->trigger();
    }
    EXPECT_EQ(recorded.ran, (QStringList{"stop", "togglePause", "addMarker", "restart", "cancel", "openSetup", "start",
                                         "library", "doduzez", "folder", "site", "quit"}));
}

TEST(MenusTest, WhiteboardItemFollowsAvailabilityAtBuildTime) {
    Recorded recorded;
    recorded.doduzez = false;
    const auto without = AppMenus::makeStatusMenu(State::idle, recorded.commands());
    EXPECT_EQ(item(*without, QStringLiteral("Abrir Zelvo Doduzez")), nullptr);
    EXPECT_EQ(titles(*without).size(), 10);

    // The menu bar keeps its whiteboard item in any case.
    const auto bar = AppMenus::makeMenuBar(recorded.commands());
    const QMenu* file = bar->actions().at(1)->menu();
    EXPECT_NE(item(*file, QStringLiteral("Zelvo Doduzez")), nullptr);
}

TEST(MenusTest, MenuBarTitlesItemsAndKeys) {
    Recorded recorded;
    const auto bar = AppMenus::makeMenuBar(recorded.commands());
    QStringList menus;
    for (const QAction* action : bar->actions()) {
        menus << action->text();
    }
    EXPECT_EQ(menus, (QStringList{"Zelvo Studio", "Archivo", "Edición", "Ventana", "Ayuda"}));

    const auto keyed = [](const QMenu& menu) {
        QStringList list;
        for (const QAction* action : menu.actions()) {
            if (action->isSeparator()) {
                list << QStringLiteral("-");
            } else {
                list << action->text() + QLatin1Char('|') + action->shortcut().toString(QKeySequence::PortableText);
            }
        }
        return list;
    };
    const auto menu = [&](int index) { return bar->actions().at(index)->menu(); };
    EXPECT_EQ(keyed(*menu(0)), (QStringList{"Acerca de Zelvo Studio|", "-", "Ocultar Zelvo Studio|Ctrl+H", "-",
                                            "Salir de Zelvo Studio|Ctrl+Q"}));
    EXPECT_EQ(keyed(*menu(1)), (QStringList{"Nueva grabación…|Ctrl+N", "Biblioteca|Ctrl+L", "Abrir carpeta de videos|",
                                            "-", "Zelvo Doduzez|Ctrl+Shift+P", "Nueva clave de Zelvo Doduzez…|"}));
    EXPECT_EQ(keyed(*menu(2)), (QStringList{"Deshacer|Ctrl+Z", "-", "Cortar|Ctrl+X", "Copiar|Ctrl+C", "Pegar|Ctrl+V",
                                            "Seleccionar todo|Ctrl+A"}));
    EXPECT_EQ(titles(*menu(3)), (QStringList{"Minimizar", "Cerrar"}));
    EXPECT_EQ(keyed(*menu(4)), (QStringList{"Revisar permisos…|", "Atajos de teclado|", "-", "Licencias de terceros|",
                                            Credit::site() + QLatin1Char('|')}));

    for (const QString& title : {QStringLiteral("Acerca de Zelvo Studio"), QStringLiteral("Ocultar Zelvo Studio"),
                                 QStringLiteral("Salir de Zelvo Studio")}) {
        item(*menu(0), title)->trigger();
    }
    for (const QString& title : {QStringLiteral("Nueva grabación…"), QStringLiteral("Biblioteca"),
                                 QStringLiteral("Abrir carpeta de videos"), QStringLiteral("Zelvo Doduzez"),
                                 QStringLiteral("Nueva clave de Zelvo Doduzez…")}) {
        item(*menu(1), title)->trigger();
    }
    for (const QString& title : {QStringLiteral("Revisar permisos…"), QStringLiteral("Atajos de teclado"),
                                 QStringLiteral("Licencias de terceros"), Credit::site()}) {
        item(*menu(4), title)->trigger();
    }
    EXPECT_EQ(recorded.ran, (QStringList{"about", "hide", "quit", "openSetup", "library", "folder", "doduzez",
                                         "doduzezKey", "permissions", "shortcuts", "licenses", "site"}));
}

TEST(MenusTest, EditCommandsActOnTheFocusedTextField) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    field->setText(QStringLiteral("pizarra"));
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field; }));

    Recorded recorded;
    const auto bar = AppMenus::makeMenuBar(recorded.commands());
    QMenu* edit = bar->actions().at(2)->menu();
    item(*edit, QStringLiteral("Seleccionar todo"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("pizarra"));
    item(*edit, QStringLiteral("Cortar"))->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    item(*edit, QStringLiteral("Deshacer"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("pizarra"));
}

TEST(MenusTest, WindowMenuListsTheOpenWindows) {
    QWidget library;
    library.setWindowTitle(QStringLiteral("Zelvo Studio"));
    library.show();
    QWidget panel(nullptr, Qt::Tool);
    panel.setWindowTitle(QStringLiteral("panel"));
    panel.show();

    Recorded recorded;
    const auto bar = AppMenus::makeMenuBar(recorded.commands());
    QMenu* window = bar->actions().at(3)->menu();
    for (int round = 0; round < 2; ++round) { // refilled, not appended, on every opening
        emit window->aboutToShow();
        EXPECT_EQ(titles(*window), (QStringList{"Minimizar", "Cerrar", "-", "Zelvo Studio"}));
    }
    library.hide();
    emit window->aboutToShow();
    EXPECT_EQ(titles(*window), (QStringList{"Minimizar", "Cerrar"}));
}

} // namespace
} // namespace zelvo
