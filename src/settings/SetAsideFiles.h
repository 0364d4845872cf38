#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace zelvo {

// Stored files found damaged and set aside. Each report is written to the diagnostic log at once and
// shown to the teacher once, in one short notice with the reports that arrive with it. Reports may come
// from any thread; the notice is shown on the GUI thread.
class SetAsideFiles {
public:
    SetAsideFiles() = delete;

    // file: what was damaged; copy: where the damaged content is kept now; reason: why, for the log.
    // what: the Spanish sentence the notice starts with ("Los ajustes estaban dañados.").
    static void report(const QString& what, const std::filesystem::path& file, const QString& copy,
                       const QString& reason);

    // The settings store's own damaged file, if its reading set one aside.
    static void reportSettingsStore();

    // Shows a notice's text. Reports made before one is installed wait for it.
    static void setNoticeShower(std::function<void(const QString& text)> show);

    // The notice's text for the given lines.
    static QString noticeText(const QStringList& lines);
};

} // namespace zelvo
