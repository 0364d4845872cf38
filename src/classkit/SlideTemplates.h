#pragma once

#include <QUrl>

#include <filesystem>
#include <functional>

namespace zelvo {

// The slide templates that ship with the program (resources "plantillas"), handed to the user as copies
// in Documents/Zelvo Studio/Plantillas. GUI thread.
class SlideTemplates {
public:
    SlideTemplates() = delete;

    // Copies every template the user does not have yet into the templates folder and opens that folder.
    // File-system errors are not reported: what could be copied is there, and the folder opens anyway.
    static void reveal();
    // The same between two given folders.
    static void reveal(const std::filesystem::path& source, const std::filesystem::path& destination);

    // What hands the folder to the desktop (the file manager unless replaced, as in tests).
    static void setOpener(std::function<bool(const QUrl&)> opener);
};

} // namespace zelvo
