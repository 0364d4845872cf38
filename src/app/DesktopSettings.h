#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zelvo {

// Opens the desktop's own settings program where the user grants what recording needs. Linux has no
// privacy panes shared by every desktop, so a pane is opened where the desktop has one and the settings'
// main view otherwise. GUI thread.
namespace DesktopSettings {

// The privacy panes the permission rows ask for.
inline const QString screenCapturePane = QStringLiteral("Privacy_ScreenCapture");
inline const QString cameraPane = QStringLiteral("Privacy_Camera");
inline const QString microphonePane = QStringLiteral("Privacy_Microphone");

struct Command {
    QString program; // full path
    QStringList arguments;
    bool operator==(const Command&) const = default;
};

// The program to start for a pane: the settings program of the running desktop ($XDG_CURRENT_DESKTOP)
// when it is installed, else the first installed one that is known. find gives a program's full path
// from its name, or an empty string when it is not installed. None when no settings program is installed.
std::optional<Command> command(const QString& pane, const QString& currentDesktop,
                               const std::function<QString(const QString&)>& find);

// Starts the settings program for the pane, detached. False when none is installed or it did not start.
bool open(const QString& pane);

} // namespace DesktopSettings

} // namespace zelvo
