#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

class QLabel;

namespace zelvo {

class StyledButton;


// The player page's "MATERIAL DE LA CLASE" block: opens the class folder's page and the folder
// itself, and copies the chapter index for a YouTube description. Lives on the GUI thread.
class ClassFolderSection : public QWidget {
    Q_OBJECT
public:
    explicit ClassFolderSection(std::filesystem::path folder, QWidget* parent = nullptr);

    const std::filesystem::path& folder() const { return folder_; }
    bool copied() const { return copied_; }

    // "Ver la clase": the folder's web page in the default browser.
    void openPage();
    // "Carpeta": the folder in the file manager.
    void openFolder();
    // Puts the chapter index of ".clase.json" on the clipboard; when the record is missing or does not
    // decode, says so under the button.
    void copyIndex();

    // How files and folders are opened; the desktop's default application unless replaced (tests).
    void setOpener(std::function<void(const std::filesystem::path&)> open);

    StyledButton* copyButton() const { return copyButton_; }
    // Why the index could not be copied; hidden while there is nothing to say.
    QLabel* problemLabel() const { return problemLabel_; }

private:
    void showCopied();

    std::filesystem::path folder_;
    bool copied_ = false;
    std::function<void(const std::filesystem::path&)> open_;
    StyledButton* copyButton_ = nullptr;
    QLabel* problemLabel_ = nullptr;
};

} // namespace zelvo
