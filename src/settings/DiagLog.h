#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvo {

// The diagnostic log for support: "$XDG_STATE_HOME/Zelvo Studio/app.log" (default
// "~/.local/state/Zelvo Studio/app.log"), one line per entry, "<UTC time, whole seconds>Z <text>\n".
// Entries are always appended, never rewritten; writers on several threads are serialised, so no entry
// is lost or mixed. Failures are swallowed. Any thread.
class DiagLog {
public:
    DiagLog() = delete;

    static void write(std::string_view line);
    static void write(const QString& line);
    static void write(const char* line) { write(std::string_view(line)); }

    static std::filesystem::path file();
    static std::filesystem::path defaultFile();
    // Tests: log to another file (nullopt: back to the default one).
    static void setFile(std::optional<std::filesystem::path> file);
};

} // namespace zelvo
