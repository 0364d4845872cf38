#pragma once

#include "library/DriveShare.h"
#include "library/Recording.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zelvo {

class StyledButton;

// The player page's Google Drive block: one wide button that shares the recording or copies its
// stored link again, and below it how the sharing stands. Everything shown follows from the service's
// status for the recording and from the recording's stored link. Lives on the GUI thread.
class DriveLinkSection : public QWidget {
    Q_OBJECT
public:
    explicit DriveLinkSection(Recording recording, QWidget* parent = nullptr);
    DriveLinkSection(Recording recording, DriveShare& drive, QWidget* parent = nullptr);

    // The main button's title for a status (none when the recording was not shared in this run).
    static QString buttonTitle(const std::optional<DriveShare::Status>& status, bool hasStoredLink);

    // The library's current row for the recording: a link stored meanwhile shows at once.
    void setRecording(const Recording& recording);
    const Recording& recording() const { return recording_; }

    StyledButton* button() const { return button_; }
    // The symbol on the main button: "link", "link.badge.plus", or "progress" while busy.
    const QString& buttonSymbol() const { return symbol_; }
    // The texts shown below the button, top to bottom (the link and the hint included).
    QStringList lineTexts() const;
    QLineEdit* linkField() const { return linkField_; }
    QPushButton* hintButton() const { return hint_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // Gives each wrapping line the height its text needs at the block's width: the panel's layout
    // does not ask its labels for a height for their width, and a line cut short would run under the
    // next control.
    void fitLines();
    void drawSpinner();

    DriveShare& drive_;
    Recording recording_;
    QString symbol_;
    int spinnerStep_ = 0;

    StyledButton* button_ = nullptr;
    QTimer* spinner_ = nullptr;
    QLabel* mutedLine_ = nullptr;
    QWidget* readyRow_ = nullptr;
    QLabel* readyText_ = nullptr;
    QLineEdit* linkField_ = nullptr;
    QPushButton* hint_ = nullptr;
    QLabel* amberLine_ = nullptr;
};

} // namespace zelvo
