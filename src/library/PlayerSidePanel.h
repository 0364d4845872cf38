#pragma once

#include "library/Recording.h"

#include <QScrollArea>

#include <functional>
#include <vector>

class QAction;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace zelvo {

class ClassFolderSection;
class DriveLinkSection;
class StyledButton;

// The player page's side panel: the title field, the meta line, the marker chips, the class folder and
// Drive blocks and the file actions, on a rounded card that scrolls when the window is too low for it.
// It shows what it is given and calls back for every action. Lives on the GUI thread.
class PlayerSidePanel : public QScrollArea {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> rename; // the title field was submitted
        std::function<void(int)> jumpToMarker;
        std::function<std::vector<QAction*>(QObject*)> sendItems;
        std::function<void()> copy;
        std::function<void()> reveal;
        std::function<void()> trim;
        std::function<void()> trash;
    };

    PlayerSidePanel(const Recording& recording, const Recording& driveRow, Actions actions, QWidget* parent = nullptr);

    // "◆ 01:05 · Marcador 2"; the index + 1 stands for a missing title.
    static QString markerLabel(const Recording& recording, int index);
    // Where the marker chips go: as many equal columns as fit at 92 points or more, and one chip a
    // cell in reading order.
    struct MarkerGrid {
        struct Cell {
            int row;
            int column;
            bool operator==(const Cell&) const = default;
        };
        int columns = 1;
        int columnWidth = 0;
        std::vector<Cell> cells;
    };
    static MarkerGrid markerGrid(int count, int available);
    // Duration · size · creation date ("5 de marzo de 2025, 14:30").
    static QString metaLine(const Recording& recording);

    // Shows the recording's meta line, markers and class folder, and driveRow in the Drive block.
    void setRecording(const Recording& recording, const Recording& driveRow);
    void setDriveRow(const Recording& driveRow);
    QString title() const;
    void setTitle(const QString& title);
    // "Copiar" becomes "¡Copiado!".
    void showCopied();
    void setTrimEnabled(bool enabled);
    // The room beside the panel that its scroll bar takes when it shows.
    int scrollRoom() const;

    QWidget* card() const { return card_; }
    StyledButton* trimButton() const { return trimButton_; }
    StyledButton* copyButton() const { return copyButton_; }
    ClassFolderSection* classFolderSection() const { return classFolderSection_; }
    DriveLinkSection* driveLinkSection() const { return driveLinkSection_; }
    const std::vector<StyledButton*>& markerChips() const { return markerChips_; }
    QLabel* metaLabel() const { return metaLabel_; }
    QLabel* markersHint() const { return markersHint_; }
    QPlainTextEdit* titleField() const { return titleField_; }

private:
    void refreshMarkers(const Recording& recording);
    void refreshClassFolder(const Recording& recording);

    Actions actions_;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QPlainTextEdit* titleField_ = nullptr;
    QLabel* metaLabel_ = nullptr;
    QLabel* markersHint_ = nullptr;
    QGridLayout* markersGrid_ = nullptr;
    StyledButton* trimButton_ = nullptr;
    StyledButton* copyButton_ = nullptr;
    ClassFolderSection* classFolderSection_ = nullptr;
    DriveLinkSection* driveLinkSection_ = nullptr;
    std::vector<StyledButton*> markerChips_;
};

} // namespace zelvo
