#pragma once

#include "library/Recording.h"
#include "platform/core/Error.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QAudioOutput;
class QGridLayout;
class QLabel;
class QMediaPlayer;
class QMessageBox;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
class QTimer;
class QVBoxLayout;
class QVideoWidget;

namespace zelvo {

class ClassFolderSection;
class DriveLinkSection;
class Library;
class StyledButton;
class TrimBar;

// One recording inside the library window: the video at a chosen speed, its title, markers, class
// material and Drive link, the file actions and the trim mode. Lives on the GUI thread. The page owns
// one player for its whole life and never starts it by itself.
class PlayerPage : public QWidget {
    Q_OBJECT
public:
    // The page for a row of Library::shared(); onBack leaves it (the library clears its selection).
    PlayerPage(Recording recording, std::function<void()> onBack, QWidget* parent = nullptr);
    // The same on another store (tests).
    PlayerPage(Recording recording, std::function<void()> onBack, Library& library, QWidget* parent = nullptr);
    ~PlayerPage() override;

    // Loads what every page's player is made of (the media framework, its plugins), which the first page made
    // otherwise waits for; that page opens as the first recording's save ends. The player stays, idle, a
    // child of keeper.
    static QMediaPlayer* loadMediaFramework(QObject* keeper);
    // Gives that player a sound output, on a turn of its own: while one lives, a new page's sound output
    // shares its connection to the sound server rather than waiting for one of its own.
    static void connectSound(QMediaPlayer* player);

    // The speeds offered, in chip order.
    static const std::vector<float>& speeds();
    // "1×", "1.25×", "1.5×", "2.0×": a decimal point whatever the locale.
    static QString speedLabel(float speed);
    // "◆ 01:05 · Marcador 2"; the index + 1 stands for a missing title.
    static QString markerLabel(const Recording& recording, int index);
    // Where the marker chips go: as many equal columns as fit at 92 points or more, chips in reading
    // order, one column each, a wider chip spanning the columns it needs.
    struct MarkerGrid {
        struct Cell {
            int row;
            int column;
            int span;
            bool operator==(const Cell&) const = default;
        };
        int columns = 1;
        int columnWidth = 0;
        std::vector<Cell> cells;
    };
    static MarkerGrid markerGrid(const std::vector<int>& chipWidths, int available);
    // Duration · size · creation date ("5 de marzo de 2025, 14:30").
    static QString metaLine(const Recording& recording);

    const Recording& recording() const { return recording_; }
    QString title() const;
    void setTitle(const QString& title);
    float rate() const { return rate_; }
    bool copied() const { return copied_; }
    QMediaPlayer* player() const { return player_; }

    // Commits the title field.
    void rename();
    void chooseSpeed(float speed);
    void jumpToMarker(int index);
    void copyFile();
    void revealFile();
    // Asks before moving the file to the trash, with the question that trashQuestion() builds.
    void confirmTrash();
    static std::unique_ptr<QMessageBox> trashQuestion();
    // Pauses, moves the recording and its class folder to the trash and leaves the page.
    void moveToTrash();
    void goBack();

    // Trim mode.
    bool trimming() const { return trimming_; }
    double trimStart() const { return trimStart_; }
    double trimEnd() const { return trimEnd_; }
    double now() const { return now_; }
    bool playing() const { return playing_; }
    bool previewing() const { return previewing_; }
    bool trimBusy() const { return trimBusy_; }
    bool canStartTrim() const;
    bool canApplyTrim() const;
    void startTrim();
    void stopTrim();
    void seek(double seconds);
    void markStart();
    void markEnd();
    void stepBack();
    void stepForward();
    void togglePlay();
    void preview();
    void applyTrim();
    // "Empieza 00:05 · termina 01:20 · queda 01:15".
    QString trimSummary() const;
    // One tick of the playhead while trim mode is on (also driven by tests).
    void observeTime(double seconds);

    // The items of "Enviar archivo": e-mail with the file attached, open with another application,
    // copy the file.
    std::vector<QAction*> sendItems(QObject* parent);

    // How a failed rename or trim is shown; the standard error alert by default.
    void setErrorPresenter(std::function<void(const Error&)> present);

    // The page's parts, for the library window and tests.
    StyledButton* trimButton() const { return trimButton_; }
    StyledButton* copyButton() const { return copyButton_; }
    TrimBar* trimBar() const { return trimBar_; }
    ClassFolderSection* classFolderSection() const { return classFolderSection_; }
    DriveLinkSection* driveLinkSection() const { return driveLinkSection_; }
    const std::vector<StyledButton*>& speedChips() const { return speedChips_; }
    const std::vector<StyledButton*>& markerChips() const { return markerChips_; }
    QLabel* metaLabel() const { return metaLabel_; }
    QLabel* markersHint() const { return markersHint_; }
    QPlainTextEdit* titleField() const { return titleField_; }
    QVideoWidget* videoWidget() const { return video_; }
    // Where the picture lies, in page coordinates.
    QRect videoRect() const;
    // True while a still of the recording stands in for the video: from loading until the player
    // delivers its first frame, and again after it has dropped its picture.
    bool showsStill() const { return awaitingFrame_; }
    // What the video area says instead of a picture; empty while the file plays.
    QString stillMessage() const;
    static QString unplayableText();
    // The side panel's card and the area that scrolls it when the window is too low for it.
    QWidget* sidePanel() const { return sidePanel_; }
    QScrollArea* sideScroll() const { return sideScroll_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    QWidget* buildVideoColumn();
    QWidget* buildSidePanel();
    QWidget* buildControls();
    // Where the video's shadow is painted, in page coordinates.
    QRect shadowRect() const;
    // The room beside the side panel that its scroll bar takes when it shows.
    int sideScrollRoom() const;
    void refreshRecording();
    void refreshMarkers();
    void refreshClassFolder();
    void refreshDriveSection();
    void refreshSpeedChips();
    void refreshTrim();
    void refreshControls();
    void removeTimeObserver();
    void videoFrameArrived(bool valid);
    // The file cannot be played: the video area says so.
    void showUnplayable();
    void seekPlayer(qint64 milliseconds);
    void showStill(bool still);
    void requestStill(double seconds);
    void playAtRate();
    // Lets go of the file and loads it again: a new pipeline, with a new sound stream.
    void reloadSource();
    // Pauses the player, or a start that was under way.
    void pause();
    // Playing, or about to: the video shows for the first time or the source reloads to play.
    bool wantsToPlay() const;
    // The player's position, or where a reload for playing will start.
    qint64 playerPosition() const;
    void share();
    void finishTrim(const MaybeError& error, const std::filesystem::path& url);
    void showError(const Error& error);
    std::optional<Recording> libraryRow(const std::filesystem::path& url) const;

    Library& library_;
    std::function<void()> onBack_;
    Recording recording_;
    float rate_ = 1.0f;
    bool copied_ = false;
    bool trimming_ = false;
    double trimStart_ = 0;
    double trimEnd_ = 0;
    bool trimBusy_ = false;
    double now_ = 0;
    bool playing_ = false;
    bool previewing_ = false;
    std::function<void(const Error&)> presentError_;

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    // Whether the player's sound has played since its source was loaded or last reached the end.
    bool soundStarted_ = false;
    // While the source reloads to play: where it starts, and whether it still should play.
    struct Resume {
        qint64 at = 0;
        bool play = true;
    };
    std::optional<Resume> resume_;
    // Shows the video for the first time, in one pixel, before the first play; see playAtRate.
    QTimer* videoWait_ = nullptr;
    int videoWaitTicks_ = 0;
    bool videoPrepared_ = false;
    bool playWhenVideoReady_ = false;
    QVideoWidget* video_ = nullptr;
    QWidget* videoFrame_ = nullptr;
    QRect shadowRect_;
    QWidget* still_ = nullptr;
    bool awaitingFrame_ = true;
    QTimer* pictureLost_ = nullptr;
    bool stillLoading_ = false;
    std::optional<double> pendingStill_;
    int stillGeneration_ = 0;
    // The source generation and time of the newest still asked for.
    std::optional<std::pair<int, double>> stillAt_;
    QTimer* timeObserver_ = nullptr;
    QPlainTextEdit* titleField_ = nullptr;
    QLabel* metaLabel_ = nullptr;
    QLabel* markersHint_ = nullptr;
    QGridLayout* markersGrid_ = nullptr;
    QVBoxLayout* sideLayout_ = nullptr;
    QWidget* sidePanel_ = nullptr;
    QScrollArea* sideScroll_ = nullptr;
    QSlider* positionSlider_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    StyledButton* controlPlay_ = nullptr;
    StyledButton* trimButton_ = nullptr;
    StyledButton* copyButton_ = nullptr;
    TrimBar* trimBar_ = nullptr;
    ClassFolderSection* classFolderSection_ = nullptr;
    DriveLinkSection* driveLinkSection_ = nullptr;
    std::vector<StyledButton*> speedChips_;
    std::vector<StyledButton*> markerChips_;
};

} // namespace zelvo
