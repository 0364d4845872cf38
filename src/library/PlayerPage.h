#pragma once

#include "library/PlayerSidePanel.h"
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
class QLabel;
class QMediaPlayer;
class QMessageBox;
class QPlainTextEdit;
class QSlider;
class QVideoWidget;

namespace zelvo {

class ClassFolderSection;
class DriveLinkSection;
class Library;
class PlayerPlayback;
class PlayerSurface;
class RecordingFileActions;
class StyledButton;
class TrimBar;
class TrimMode;

// One recording inside the library window: the video at a chosen speed, its title, markers, class
// material and Drive link, the file actions and the trim mode. It lays out and connects the parts that
// do each of these (PlayerSurface, PlayerPlayback, TrimMode, PlayerSidePanel, RecordingFileActions).
// Lives on the GUI thread. The page owns one player for its whole life and never starts it by itself.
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
    static QString markerLabel(const Recording& recording, int index) {
        return PlayerSidePanel::markerLabel(recording, index);
    }
    using MarkerGrid = PlayerSidePanel::MarkerGrid;
    static MarkerGrid markerGrid(int count, int available) { return PlayerSidePanel::markerGrid(count, available); }
    static QString metaLine(const Recording& recording) { return PlayerSidePanel::metaLine(recording); }

    const Recording& recording() const { return recording_; }
    QString title() const;
    void setTitle(const QString& title);
    float rate() const;
    bool copied() const;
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
    TrimMode& trimMode() const { return *trim_; }
    bool trimming() const;
    double trimStart() const;
    double trimEnd() const;
    double now() const;
    bool playing() const;
    bool previewing() const;
    bool trimBusy() const;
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
    StyledButton* trimButton() const;
    StyledButton* copyButton() const;
    TrimBar* trimBar() const { return trimBar_; }
    ClassFolderSection* classFolderSection() const;
    DriveLinkSection* driveLinkSection() const;
    const std::vector<StyledButton*>& speedChips() const { return speedChips_; }
    const std::vector<StyledButton*>& markerChips() const;
    QLabel* metaLabel() const;
    QLabel* markersHint() const;
    QPlainTextEdit* titleField() const;
    QVideoWidget* videoWidget() const;
    // Where the picture lies, in page coordinates.
    QRect videoRect() const;
    // True while a still of the recording stands in for the video: from loading until the player
    // delivers its first frame, and again after it has dropped its picture.
    bool showsStill() const;
    // What the video area says instead of a picture; empty while the file plays.
    QString stillMessage() const;
    static QString unplayableText();
    // The side panel's card and the area that scrolls it when the window is too low for it.
    QWidget* sidePanel() const;
    QScrollArea* sideScroll() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildVideoColumn();
    QWidget* buildControls();
    // Where the video's shadow is painted, in page coordinates.
    QRect shadowRect() const;
    void refreshRecording();
    void refreshSpeedChips();
    void refreshTrim();
    void refreshControls();
    void finishTrim(const MaybeError& error, const std::filesystem::path& url);
    void showError(const Error& error);
    std::optional<Recording> libraryRow(const std::filesystem::path& url) const;
    Recording driveRow() const;

    Library& library_;
    std::function<void()> onBack_;
    Recording recording_;
    std::function<void(const Error&)> presentError_;

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    PlayerSurface* surface_ = nullptr;
    PlayerPlayback* playback_ = nullptr;
    TrimMode* trim_ = nullptr;
    RecordingFileActions* files_ = nullptr;
    PlayerSidePanel* side_ = nullptr;
    QRect shadowRect_;
    QSlider* positionSlider_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    StyledButton* controlPlay_ = nullptr;
    TrimBar* trimBar_ = nullptr;
    std::vector<StyledButton*> speedChips_;
};

} // namespace zelvo
