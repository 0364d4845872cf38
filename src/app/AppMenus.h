#pragma once

#include "recording/RecorderController.h"

#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QMenuBar;
class QWidget;

namespace zelvo {

// The commands behind the menu bar and the status menu. The application fills them with calls on its
// shared services; tests with their own. An empty function does nothing.
struct MenuCommands {
    // Application menu.
    std::function<void()> about;
    std::function<void()> hideApp;
    std::function<void()> quit; // passes the quit guard
    // Recorder.
    std::function<void()> openSetup;
    std::function<void()> startNow;
    std::function<void()> stop;
    std::function<void()> togglePause;
    std::function<void()> addMarker;
    std::function<void()> restart;
    std::function<void()> cancel;
    // Library, whiteboard, help.
    std::function<void()> showLibrary;
    std::function<void()> openFolder;
    std::function<void()> openDoduzez;
    std::function<void()> renewDoduzezKey;
    std::function<bool()> doduzezAvailable;
    std::function<void()> reviewPermissions;
    std::function<void()> shortcuts;
    std::function<void()> licenses;
    std::function<void()> openCreditSite;
};

// The menu bar and the status menus. GUI thread.
namespace AppMenus {

// Recording or paused: the status menu offers the recording's commands.
bool isActive(RecorderController::State state);

// The menu bar: the application menu (no title), "Archivo", "Edición", "Ventana" and "Ayuda". Built
// once; the edit commands act on the focused text field, and "Ventana" lists the open windows.
std::unique_ptr<QMenuBar> makeMenuBar(const MenuCommands& commands);

// The status item's menu for one recorder state.
std::unique_ptr<QMenu> makeStatusMenu(RecorderController::State state, const MenuCommands& commands);

// Runs a standard edit command ("undo", "cut", "copy", "paste", "selectAll") on the focused widget when
// it is a text field; nothing otherwise.
void editFocused(const char* command);

// The windows that "Ventana" lists and that hiding the program hides: visible ordinary windows and
// dialogs, not the floating panels of a recording.
QList<QWidget*> ordinaryWindows();

} // namespace AppMenus

} // namespace zelvo
