#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>

class QAudioOutput;
class QMediaPlayer;
class QUrl;

namespace zelvo {

class PlayerSurface;

// Plays the player page's recording: starts, pauses and seeks its player at the chosen speed, loads the
// file again where a sound stream that waited unstarted would play silent, and plays it without sound when
// the sound cannot go out. Lives on the GUI thread.
class PlayerPlayback : public QObject {
    Q_OBJECT
public:
    PlayerPlayback(QMediaPlayer& player, PlayerSurface& surface, std::filesystem::path url, QObject* parent = nullptr);
    ~PlayerPlayback() override;

    float rate() const { return rate_; }
    // Applies now when playing and at the next start when paused.
    void setRate(float rate);

    // Plays at the chosen speed from where the player is (or where a reload will start).
    void play();
    // Seeks to the time and plays from there.
    void playFrom(qint64 milliseconds);
    // Pauses the player, or a start that was under way.
    void pause();
    void seek(qint64 milliseconds);
    // Playing, or about to: the video shows for the first time or the source reloads to play.
    bool wantsToPlay() const;
    bool playing() const;
    // The player's position, or where a reload for playing will start.
    qint64 position() const;
    // While the source reloads, the player has neither position nor duration.
    bool reloading() const { return resume_.has_value(); }

    // Loads the file, or lets go of it while it is rewritten.
    void load();
    void letGo();
    // Lets go of the file and loads it again: a new pipeline, with a new sound stream.
    void reload();

    // Called whenever the player's state, position or duration changes.
    void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    void statusChanged(int status);
    // The player failed: the file is unplayable, or it is tried again without sound.
    void failed();
    QUrl fileUrl() const;
    // Gives the stopped player its sound output back, after it went without one.
    void withSound();
    // Seeks the reloaded player to where it was to start, and plays if it still should.
    void resume();
    void changed();

    QMediaPlayer& player_;
    PlayerSurface& surface_;
    std::filesystem::path url_;
    // The page's sound output, also while the player goes without it.
    QAudioOutput* sound_ = nullptr;
    std::function<void()> changed_;
    float rate_ = 1.0f;
    // Whether the player's sound has played since its source was loaded or last reached the end.
    bool soundStarted_ = false;
    // While the source reloads to play: where it starts, and whether it still should play.
    struct Resume {
        qint64 at = 0;
        bool play = true;
        bool scheduled = false; // the new source has loaded; the resume runs on the next turn
    };
    std::optional<Resume> resume_;
    bool playWhenVideoReady_ = false;
    // Play was the last thing asked for (not pause), since the load or the end: a player that fails
    // while starting may already report itself stopped.
    bool playAsked_ = false;
    bool retryingSilent_ = false;
    // Where a seek last sent the player since it loaded or reached the end: the player may still report
    // its old place for a moment after a seek.
    std::optional<qint64> soughtTo_;
};

} // namespace zelvo
