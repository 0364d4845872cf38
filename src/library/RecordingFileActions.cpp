#include "library/RecordingFileActions.h"

#include "library/Library.h"
#include "platform/desktop/Alerts.h"
#include "platform/desktop/Workspace.h"
#include "theme/ActionItem.h"
#include "theme/ThemedMenu.h"

#include <QMessageBox>
#include <QStandardPaths>

namespace zelvo {

RecordingFileActions::RecordingFileActions(Library& library, const Recording& recording,
                                           std::function<void(const Error&)> showError, QObject* parent)
    : QObject(parent), library_(library), recording_(recording), showError_(std::move(showError)) {}

std::optional<std::filesystem::path> RecordingFileActions::rename(const QString& title) {
    try {
        return library_.rename(recording_, title);
    } catch (const Error& error) {
        showError_(error);
        return std::nullopt;
    }
}

void RecordingFileActions::copyFile() {
    library_.copyToPasteboard(recording_.url);
    copied_ = true;
    if (onCopied_) {
        onCopied_();
    }
}

void RecordingFileActions::revealFile() {
    library_.reveal(recording_.url);
}

std::vector<QAction*> RecordingFileActions::sendItems(QObject* parent) {
    const std::filesystem::path file = recording_.url;
    auto* mail = new ActionItem(QStringLiteral("Correo electrónico…"), [file] { Workspace::mailFile(file); }, parent);
    mail->setToolTip(QStringLiteral("Un mensaje nuevo con el video adjunto"));
    mail->setEnabled(!QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty());
    auto* other = new ActionItem(QStringLiteral("Abrir con otra aplicación…"), [file] { Workspace::openWith(file); },
                                 parent);
    auto* copy = new ActionItem(QStringLiteral("Copiar el archivo"), [this] { copyFile(); }, parent);
    return {mail, other, copy};
}

std::unique_ptr<QMessageBox> RecordingFileActions::trashQuestion() {
    auto box = Alerts::makeQuestion(QStringLiteral("¿Mover a la papelera?"), QString(),
                                    QStringLiteral("Mover a la papelera"));
    ThemedDialog::apply(*box);
    return box;
}

void RecordingFileActions::moveToTrash() {
    try {
        library_.trash(recording_);
    } catch (const Error& error) {
        showError_(error);
    }
}

} // namespace zelvo
