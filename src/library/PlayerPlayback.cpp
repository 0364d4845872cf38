#include "library/PlayerPlayback.h"

#include "library/PlayerSurface.h"
#include "platform/core/Heap.h"

#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace zelvo {

PlayerPlayback::PlayerPlayback(QMediaPlayer& player, PlayerSurface& surface, std::filesystem::path url,
                               QObject* parent)
    : QObject(parent), player_(player), surface_(surface), url_(std::move(url)) {
    connect(&player_, &QMediaPlayer::sourceChanged, this, [this] { soundStarted_ = false; });
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { statusChanged(status); });
    connect(&player_, &QMediaPlayer::positionChanged, this, &PlayerPlayback::changed);
    connect(&player_, &QMediaPlayer::durationChanged, this, &PlayerPlayback::changed);
    connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        soundStarted_ = soundStarted_ || state == QMediaPlayer::PlayingState;
        changed();
    });
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError) {
            resume_.reset();
            surface_.showUnplayable();
        }
    });
}

PlayerPlayback::~PlayerPlayback() {
    disconnect(&player_, nullptr, this, nullptr);
}

void PlayerPlayback::statusChanged(int value) {
    const auto status = static_cast<QMediaPlayer::MediaStatus>(value);
    // Opening the file, like decoding the still and the first picture, frees tens of MB of blocks under
    // the mapping limit, which stay resident.
    if (status == QMediaPlayer::LoadedMedia) {
        Heap::releaseFreedSoon();
    }
    if (status == QMediaPlayer::EndOfMedia) {
        soundStarted_ = false;
        soughtSinceEnd_ = false;
    } else if (resume_ && !resume_->scheduled &&
               (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)) {
        // The player reports the file loaded from inside its loading, which then puts the position back
        // to the start: a seek made now would be undone, so the resume waits for the next turn of the loop.
        resume_->scheduled = true;
        QTimer::singleShot(0, this, &PlayerPlayback::resume);
    }
}

void PlayerPlayback::resume() {
    if (!resume_) {
        return;
    }
    const Resume resume = *std::exchange(resume_, std::nullopt);
    if (resume.at != player_.position()) {
        player_.setPosition(resume.at);
    }
    if (resume.play) {
        player_.setPlaybackRate(rate_);
        player_.play();
    }
    changed();
}

void PlayerPlayback::changed() {
    if (changed_) {
        changed_();
    }
}

void PlayerPlayback::setRate(float rate) {
    rate_ = rate;
    player_.setPlaybackRate(rate);
}

void PlayerPlayback::play() {
    if (resume_) {
        resume_->play = true;
        return;
    }
    if (surface_.showFirstTime([this] {
            if (std::exchange(playWhenVideoReady_, false)) {
                play();
            }
        })) {
        playWhenVideoReady_ = true;
        return;
    }
    // A sound stream that waited unstarted (since the file loaded, or since the end) starts as far behind
    // as it waited: the first seconds play silent, the whole file after a long wait. A fresh load starts
    // the sound at once.
    if (!soundStarted_ && !player_.source().isEmpty()) {
        // Playing from the end starts again from the beginning, unless a seek chose another place.
        const bool restart = player_.mediaStatus() == QMediaPlayer::EndOfMedia && !soughtSinceEnd_;
        const qint64 at = restart ? 0 : player_.position();
        // Letting go of the old source reports it loaded, as it stops: the resume waits for the new one.
        player_.setSource(QUrl());
        resume_ = Resume{at, true};
        load();
        return;
    }
    player_.setPlaybackRate(rate_);
    player_.play();
}

void PlayerPlayback::playFrom(qint64 milliseconds) {
    soughtSinceEnd_ = true;
    player_.setPosition(milliseconds);
    play();
}

void PlayerPlayback::pause() {
    playWhenVideoReady_ = false;
    if (resume_) {
        resume_->play = false;
    }
    player_.pause();
}

void PlayerPlayback::seek(qint64 milliseconds) {
    if (resume_) {
        resume_->at = milliseconds;
        return;
    }
    soughtSinceEnd_ = true;
    player_.setPosition(milliseconds);
    // Before the player has a picture, a seek while paused shows the frame there.
    if (player_.playbackState() != QMediaPlayer::PlayingState) {
        surface_.seekedWhilePaused(milliseconds / 1000.0);
    }
}

bool PlayerPlayback::wantsToPlay() const {
    return playing() || playWhenVideoReady_ || (resume_ && resume_->play);
}

bool PlayerPlayback::playing() const {
    return player_.playbackState() == QMediaPlayer::PlayingState;
}

qint64 PlayerPlayback::position() const {
    return resume_ ? resume_->at : player_.position();
}

void PlayerPlayback::load() {
    player_.setSource(QUrl::fromLocalFile(QString::fromStdString(url_.string())));
}

void PlayerPlayback::letGo() {
    player_.pause();
    resume_.reset();
    player_.setSource(QUrl());
    surface_.forgetStill();
}

void PlayerPlayback::reload() {
    player_.setSource(QUrl());
    load();
}

} // namespace zelvo
