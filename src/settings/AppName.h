#pragma once

#include <QString>

#include <filesystem>

namespace zelvo {

// The program's display name and its own folders inside the user's folders. Nothing here creates or
// checks a folder: each caller creates what it needs. Pure functions, any thread.
class AppName {
public:
    AppName() = delete;

    // "Zelvo Studio".
    static QString current();

    // in / "Zelvo Studio"; the blank stays as it is.
    static std::filesystem::path folder(const std::filesystem::path& in);

    // The XDG videos folder / "Zelvo Studio": every recording, the library sidecar, the class folders.
    static std::filesystem::path recordingsFolder();
    // The XDG documents folder / "Zelvo Studio" / "Plantillas": the slide templates.
    static std::filesystem::path templatesFolder();
    // The program's read-only resources: <install prefix>/share/zelvo-studio, or the source tree's
    // resources/ when the program runs from the build tree.
    static std::filesystem::path resourcesFolder();
};

} // namespace zelvo
