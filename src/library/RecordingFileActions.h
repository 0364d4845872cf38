#pragma once

#include "library/Recording.h"
#include "platform/core/Error.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMessageBox;
class QString;

namespace zelvo {

class Library;

// What the player page does with its recording's file: rename, copy, reveal, send and move to the
// trash, through the recordings store. Lives on the GUI thread.
class RecordingFileActions : public QObject {
    Q_OBJECT
public:
    // recording is the page's copy, read as it is at each call; showError shows a failure to the user.
    RecordingFileActions(Library& library, const Recording& recording, std::function<void(const Error&)> showError,
                         QObject* parent = nullptr);

    // The file's URL after the rename (the old one for an empty or unchanged name), or none when it
    // failed and the error was shown.
    std::optional<std::filesystem::path> rename(const QString& title);
    void copyFile();
    bool copied() const { return copied_; }
    void revealFile();
    // The items of "Enviar archivo": e-mail with the file attached, open with another application,
    // copy the file.
    std::vector<QAction*> sendItems(QObject* parent);
    static std::unique_ptr<QMessageBox> trashQuestion();
    // Moves the recording and its class folder to the trash; the store ignores a failure to move.
    void moveToTrash();

    // Called after the file was copied to the clipboard.
    void setOnCopied(std::function<void()> copied) { onCopied_ = std::move(copied); }

private:
    Library& library_;
    const Recording& recording_;
    std::function<void(const Error&)> showError_;
    std::function<void()> onCopied_;
    bool copied_ = false;
};

} // namespace zelvo
