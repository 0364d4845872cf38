#include "library/PlayerPlayback.h"

#include "library/PlayerSurface.h"
#include "platform/core/Heap.h"
#include "settings/DiagLog.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace zelvo {

PlayerPlayback::PlayerPlayback(QMediaPlayer& player, PlayerSurface& surface, std::filesystem::path url,
                               QObject* parent)
    : QObject(parent), player_(player), surface_(surface), url_(std::move(url)), sound_(player.audioOutput()) {
    connect(&player_, &QMediaPlayer::sourceChanged, this, [this] {
        soundStarted_ = false;
        soughtTo_.reset();
    });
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
            failed();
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
        playAsked_ = false;
        soughtTo_.reset();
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
    soughtTo_ = resume.at;
    if (resume.play) {
        player_.setPlaybackRate(rate_);
        player_.play();
    }
    changed();
}

void PlayerPlayback::failed() {
    if (retryingSilent_) {
        return; // one failure can be reported more than once
    }
    if (player_.audioOutput() == nullptr || player_.source().isEmpty()) {
        resume_.reset();
        surface_.showUnplayable();
        return;
    }
    // A good file fails too when its sound cannot go out (the sound server has gone away): it is loaded
    // again without sound before it is taken for unplayable; its next load (a start from rest) tries the
    // sound again. The player is not given a new source from inside its own report, but on the next turn
    // of the loop.
    DiagLog::write(QStringLiteral("Reproductor: ") + player_.errorString() + QStringLiteral("; se prueba sin sonido"));
    retryingSilent_ = true;
    // A player that failed while starting may report the start of the file: it goes on from where it was
    // sent at least.
    const qint64 at = resume_ ? resume_->at : std::max(player_.position(), soughtTo_.value_or(0));
    resume_ = Resume{at, wantsToPlay() || playAsked_};
    QTimer::singleShot(0, this, [this] {
        retryingSilent_ = false;
        const std::optional<Resume> resume = std::exchange(resume_, std::nullopt);
        // Stopped first, the player takes the sound output off at once.
        player_.setSource(QUrl());
        player_.setAudioOutput(nullptr);
        resume_ = resume;
        player_.setSource(fileUrl());
    });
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
    playAsked_ = true;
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
        const bool restart = player_.mediaStatus() == QMediaPlayer::EndOfMedia && !soughtTo_;
        const qint64 at = restart ? 0 : soughtTo_.value_or(player_.position());
        // Letting go of the old source reports it loaded, as it stops: the resume waits for the new one.
        player_.setSource(QUrl());
        withSound();
        resume_ = Resume{at, true};
        load();
        return;
    }
    player_.setPlaybackRate(rate_);
    player_.play();
}

void PlayerPlayback::playFrom(qint64 milliseconds) {
    if (resume_) {
        resume_->at = milliseconds;
    } else {
        soughtTo_ = milliseconds;
        player_.setPosition(milliseconds);
    }
    play();
}

void PlayerPlayback::pause() {
    playWhenVideoReady_ = false;
    playAsked_ = false;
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
    soughtTo_ = milliseconds;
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

QUrl PlayerPlayback::fileUrl() const {
    return QUrl::fromLocalFile(QString::fromStdString(url_.string()));
}

void PlayerPlayback::load() {
    player_.setSource(fileUrl());
}

void PlayerPlayback::letGo() {
    playAsked_ = false;
    player_.pause();
    resume_.reset();
    player_.setSource(QUrl());
    surface_.forgetStill();
}

void PlayerPlayback::reload() {
    player_.setSource(QUrl());
    withSound();
    load();
}

void PlayerPlayback::withSound() {
    if (player_.audioOutput() == nullptr && sound_ != nullptr) {
        player_.setAudioOutput(sound_);
    }
}

} // namespace zelvo
