#pragma once

#include <QString>

#include <filesystem>
#include <vector>

namespace zelvo {

// The general clipboard of the desktop session. Called on the GUI thread.
class Pasteboard {
public:
    Pasteboard() = delete;

    // Replaces the clipboard's content by plain text.
    static void setText(const QString& text);
    // Replaces the clipboard's content by files, as a URI list that file managers paste as the
    // files themselves.
    static void setFiles(const std::vector<std::filesystem::path>& paths);
};

} // namespace zelvo
