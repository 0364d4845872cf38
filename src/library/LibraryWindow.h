#pragma once

#include "library/LibraryView.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace zelvo {

class Library;

// The library window, the program's main window: the recordings grid and the player page. Built by
// the first show and kept for the whole run; closing it only hides it, so the page and the search stay
// as the user left them. Titled "Zelvo Studio", 1120 × 740 at first and centred, at least 820 × 560,
// both below the program's menu bar, its frame kept in the user defaults under "ZelvoStudioLibrary".
// GUI thread.
class LibraryWindow {
public:
    static LibraryWindow& shared();

    // A window on another store (tests).
    explicit LibraryWindow(Library& library);
    ~LibraryWindow();
    LibraryWindow(const LibraryWindow&) = delete;
    LibraryWindow& operator=(const LibraryWindow&) = delete;

    static constexpr const char* frameName = "ZelvoStudioLibrary";

    // Creates the window on first use, hands the recording to the store as the one to open, then
    // raises and activates the window.
    void show(std::optional<std::filesystem::path> focus = std::nullopt);
    // Hides the window; nothing before the first show.
    void hide();
    // Closes the window for good, and with it the player page and its media pipeline, before the
    // program ends: a pipeline still setting itself up would load plug-ins while the process exits, and
    // a library loaded then runs the start-up code of libraries already shut down (libgomp aborts).
    // A later show() builds a new window.
    void release();
    // release() on the shared window, if there is one.
    static void releaseShared();

    QWidget* window() const { return window_; }
    LibraryView* view() const { return view_; }
    bool isVisible() const;

private:
    void build();

    Library& library_;
    QPointer<QWidget> window_;
    QPointer<LibraryView> view_;
};

} // namespace zelvo
