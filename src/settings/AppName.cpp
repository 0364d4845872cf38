#include "settings/AppName.h"
#include "BuildPaths.h"

#include <QFile>
#include <QStandardPaths>

#include <system_error>

namespace zelvo {

namespace {

std::filesystem::path toPath(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

// True when the running program is an installed one (<prefix>/bin/…, beside
// <prefix>/share/zelvo-studio), false when it runs from a build folder.
bool runsInstalled(const std::filesystem::path& installed) {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return true;
    }
    const std::filesystem::path prefix = installed.parent_path().parent_path();
    return exe.parent_path().parent_path() == prefix;
}

} // namespace

QString AppName::current() {
    return QStringLiteral("Zelvo Studio");
}

std::filesystem::path AppName::folder(const std::filesystem::path& in) {
    return in / toPath(current());
}

std::filesystem::path AppName::recordingsFolder() {
    return folder(toPath(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)));
}

std::filesystem::path AppName::templatesFolder() {
    return folder(toPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))) / "Plantillas";
}

std::filesystem::path AppName::resourcesFolder() {
    const std::filesystem::path installed(ZELVO_INSTALL_RESOURCES);
    const std::filesystem::path source(ZELVO_SOURCE_RESOURCES);
    std::error_code error;
    if (!runsInstalled(installed) && std::filesystem::is_directory(source, error)) {
        return source;
    }
    return installed;
}

} // namespace zelvo
