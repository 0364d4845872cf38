#pragma once

#include <QUrl>

#include <filesystem>

namespace zelvo {

// The desktop's file services: opening documents and links, showing a file in the file manager and
// moving files to the freedesktop trash. Called on the GUI thread.
class Workspace {
public:
    Workspace() = delete;

    // Hands a file or a link to the desktop's default application. False when nothing took it.
    static bool open(const QUrl& url);
    static bool open(const std::filesystem::path& path);

    // Lets the user pick the application that opens the file: the desktop's own chooser through the
    // xdg-desktop-portal (OpenURI with "ask"), or, where no portal answers, the default application.
    static void openWith(const std::filesystem::path& path);
    // Starts the desktop's mail program with a new message that carries the file (xdg-email). False
    // when there is no such program.
    static bool mailFile(const std::filesystem::path& path);

    // Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1). Where no
    // file manager answers, the folder that holds the file is opened instead.
    static void reveal(const std::filesystem::path& path);

    // Moves a file or a folder to the trash and returns where it now lies, so that it can be put
    // back. Throws zelvo::Error when it stays where it was.
    static std::filesystem::path recycle(const std::filesystem::path& path);
    // Puts an item that recycle() moved to the trash back in its old place. Throws zelvo::Error
    // when it cannot.
    static void restore(const std::filesystem::path& trashed, const std::filesystem::path& original);
};

} // namespace zelvo
