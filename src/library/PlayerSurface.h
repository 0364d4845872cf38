#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

class QMediaPlayer;
class QTimer;
class QVideoWidget;

namespace zelvo {

class VideoStill;

// Where the player page's picture lies: the video at 16:9 inside the width it is given, on black,
// rounded and outlined, and a decoded still of the recording that stands in while the player has no
// picture of its own (from loading until its first frame, and after it has dropped its picture), or
// says that the file cannot be played. Lives on the GUI thread.
class PlayerSurface : public QWidget {
    Q_OBJECT
public:
    // position gives where the player is, or where a reload for playing will start, in milliseconds.
    PlayerSurface(QMediaPlayer& player, std::filesystem::path url, std::function<qint64()> position,
                  QWidget* parent = nullptr);
    ~PlayerSurface() override;

    QVideoWidget* video() const { return video_; }
    // Where the video's rounded frame lies, in this widget.
    QRect frameRect() const { return frame_; }
    // Where the picture lies, in this widget; empty while neither video nor still shows.
    QRect pictureRect() const;
    // Called when the frame has moved or changed size (the page paints its shadow).
    void setOnFrameChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // True while a still stands in for the video.
    bool showsStill() const { return awaitingFrame_; }
    // What the area says instead of a picture; empty while the file plays.
    QString message() const;
    // The file cannot be played: the area says so.
    void showUnplayable();
    static QString unplayableText();
    void clearMessage();
    // The player was sought while paused: before it has a picture, a still of that time shows.
    void seekedWhilePaused(double seconds);
    // The player lets go of its source for good (not to reload it): the still goes too.
    void forgetStill();

    // The video makes its drawing surface the first time it shows, and the player then rebuilds its
    // video branch, which halts the sound for half a second. So before the first play the video shows
    // for a moment in one pixel at the still's corner, while the player is still paused; ready runs
    // once it has. False when the video needs no such showing.
    bool showFirstTime(std::function<void()> ready);
    bool showingFirstTime() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {640, 360}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sourceChanged(const QUrl& source);
    void frameArrived(bool valid);
    void showStill(bool still);
    void requestStill(double seconds);
    void frameChanged();

    QMediaPlayer& player_;
    std::filesystem::path url_;
    std::function<qint64()> position_;
    std::function<void()> changed_;
    QVideoWidget* video_ = nullptr;
    VideoStill* still_ = nullptr;
    QRect frame_;
    bool awaitingFrame_ = true;
    QTimer* pictureLost_ = nullptr;
    QTimer* videoWait_ = nullptr;
    int videoWaitTicks_ = 0;
    bool videoPrepared_ = false;
    std::function<void()> videoReady_;
    bool stillLoading_ = false;
    std::optional<double> pendingStill_;
    int stillGeneration_ = 0;
    // The source generation and time of the newest still asked for.
    std::optional<std::pair<int, double>> stillAt_;
};

} // namespace zelvo
