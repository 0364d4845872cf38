#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace zelvo {

// The library window. GUI thread.
//
// This form is the bare window: titled "Zelvo Studio", 1120 × 740 at first, at least 820 × 560, its
// frame kept in the user defaults under "ZelvoStudioLibrary". It shows no list yet; a focus is handed
// to the recordings store, which keeps it for the list.
class LibraryWindow {
public:
    static LibraryWindow& shared();

    static constexpr const char* frameName = "ZelvoStudioLibrary";

    // Creates the window on first use, focuses the recording when one is given, then raises and
    // activates the window.
    void show(std::optional<std::filesystem::path> focus = std::nullopt);
    void hide();

    QWidget* window() const { return window_; }
    bool isVisible() const;

private:
    LibraryWindow() = default;
    void build();

    QPointer<QWidget> window_;
};

} // namespace zelvo
