#pragma once

#include "platform/core/Error.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace zelvo {

// Files the program could not write whole (platform/core/WholeFile). Every failure goes to the diagnostic
// log at once, naming the file and the cause; the teacher is told once per file, in one notice with the
// failures that arrive with it, and told again about that file only after it has been written whole since.
// Reports may come from any thread; the notice is shown on the GUI thread.
class WriteFailures {
public:
    WriteFailures() = delete;

    // Listens to every write of WholeFile from now on.
    static void watch();

    // The outcome of writing `file`: no error when it was written whole.
    static void report(const std::filesystem::path& file, const MaybeError& failure);

    // Shows a notice's text. Failures reported before one is installed wait for it.
    static void setNoticeShower(std::function<void(const QString& text)> show);

    // The notice's text for the failures' descriptions.
    static QString noticeText(const QStringList& lines);

    // Tests: forgets which files failed and what waits to be shown.
    static void reset();

    static inline const QString noticeTitle = QStringLiteral("No se pudo guardar un archivo");
};

} // namespace zelvo
