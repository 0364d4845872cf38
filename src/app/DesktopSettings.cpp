#include "app/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>

#include <array>

namespace zelvo::DesktopSettings {

namespace {

struct SettingsProgram {
    const char* desktop; // as $XDG_CURRENT_DESKTOP names it
    const char* program;
};

// Known settings programs, in the order they are tried when the running desktop's own is not installed.
constexpr std::array<SettingsProgram, 8> programs{{
    {"GNOME", "gnome-control-center"},
    {"KDE", "systemsettings"},
    {"KDE", "systemsettings5"},
    {"XFCE", "xfce4-settings-manager"},
    {"MATE", "mate-control-center"},
    {"X-Cinnamon", "cinnamon-settings"},
    {"LXQt", "lxqt-config"},
    {"Budgie", "budgie-control-center"},
}};

// GNOME's settings open a named panel; its privacy panels for the camera and the microphone carry
// these names. Screen capture has no panel there: the main view opens.
QStringList arguments(const QString& program, const QString& pane) {
    if (program == QLatin1String("gnome-control-center")) {
        if (pane == cameraPane) {
            return {QStringLiteral("camera")};
        }
        if (pane == microphonePane) {
            return {QStringLiteral("microphone")};
        }
    }
    return {};
}

} // namespace

std::optional<Command> command(const QString& pane, const QString& currentDesktop,
                               const std::function<QString(const QString&)>& find) {
    // $XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME").
    const QStringList running = currentDesktop.split(u':', Qt::SkipEmptyParts);
    auto tryProgram = [&](const SettingsProgram& candidate) -> std::optional<Command> {
        const QString name = QString::fromLatin1(candidate.program);
        const QString path = find(name);
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return Command{path, arguments(name, pane)};
    };
    for (const QString& desktop : running) {
        for (const SettingsProgram& candidate : programs) {
            if (desktop.compare(QLatin1String(candidate.desktop), Qt::CaseInsensitive) == 0) {
                if (auto found = tryProgram(candidate)) {
                    return found;
                }
            }
        }
    }
    for (const SettingsProgram& candidate : programs) {
        if (auto found = tryProgram(candidate)) {
            return found;
        }
    }
    return std::nullopt;
}

bool open(const QString& pane) {
    const std::optional<Command> found =
        command(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                [](const QString& name) { return QStandardPaths::findExecutable(name); });
    if (!found) {
        return false;
    }
    return QProcess::startDetached(found->program, found->arguments);
}

} // namespace zelvo::DesktopSettings
