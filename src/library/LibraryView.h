#pragma once

#include "library/EmptyLibrary.h"
#include "library/Recording.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
class QLabel;
class QLineEdit;
class QMenu;
#include <QMessageBox>
class QScrollArea;

namespace zelvo {

class CreditLine;
class DoduzezButton;

class Library;
class LibraryGrid;
class StyledButton;

// The content of the library window: the grid page (header, title row with the summary and the
// search field, the cards, the empty screen or a no-match text, the credit line) or the player page
// of one recording. It owns the rename dialog and the trash confirmation that the cards' menu opens,
// and opens the store's focused recording. Lives on the GUI thread.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(QWidget* parent = nullptr);
    explicit LibraryView(Library& library, QWidget* parent = nullptr);
    ~LibraryView() override;

    // The recordings whose title holds the query (trimmed of blanks and tabs, any case), in order.
    static std::vector<Recording> filter(const std::vector<Recording>& items, const QString& query);
    // "2 grabaciones · 1:02:05 en total · 12 MB" over all the items.
    static QString summary(const std::vector<Recording>& items);

    std::vector<Recording> filtered() const;
    QString stats() const;

    // The page: none for the grid, else the recording shown in the player page.
    const std::optional<Recording>& selected() const { return selected_; }
    void select(std::optional<Recording> recording);
    QWidget* playerPage() const { return player_; }

    // Opens the store's focused recording when it is listed, and clears the focus.
    void openFocus();

    // The context menu of a card, built anew for each use.
    QMenu* makeMenu(const Recording& recording, QWidget* parent);
    void beginRename(const Recording& recording);
    void beginTrash(const Recording& recording);
    const std::optional<Recording>& renaming() const { return renaming_; }
    const std::optional<Recording>& trashing() const { return trashing_; }
    QDialog* renameDialog() const { return renameDialog_; }
    QLineEdit* renameField() const { return renameField_; }
    QMessageBox* trashDialog() const { return trashDialog_.get(); }

    QLineEdit* searchField() const { return search_; }
    LibraryGrid* grid() const { return grid_; }
    EmptyLibrary* emptyScreen() const { return empty_; }
    QLabel* noMatchLabel() const { return noMatch_; }
    QWidget* titleRow() const { return titleRow_; }
    QLabel* statsLabel() const { return stats_; }
    QWidget* creditLine() const { return creditBox_; }
    StyledButton* folderButton() const { return folder_; }
    StyledButton* newRecordingButton() const { return newRecording_; }
    DoduzezButton* doduzezButton() const { return doduzez_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildGridPage();
    void refresh();
    void showPage(QWidget* page);
    void finishRename(bool save);
    void finishTrash(bool confirmed);

    Library& library_;
    std::optional<Recording> selected_;
    std::optional<Recording> renaming_;
    std::optional<Recording> trashing_;

    QWidget* pages_;
    QScrollArea* gridPage_;
    QPointer<QWidget> player_;
    QWidget* titleRow_;
    QLabel* stats_;
    QLineEdit* search_;
    QWidget* gridBox_;
    LibraryGrid* grid_;
    QWidget* emptyBox_;
    QPointer<EmptyLibrary> empty_;
    QLabel* noMatch_;
    QWidget* creditBox_;
    StyledButton* folder_;
    StyledButton* newRecording_;
    DoduzezButton* doduzez_;
    QPointer<QDialog> renameDialog_;
    QLineEdit* renameField_ = nullptr;
    std::unique_ptr<QMessageBox> trashDialog_;
};

} // namespace zelvo
