#include "library/TrimMode.h"

#include "library/Library.h"
#include "library/PlayerPlayback.h"
#include "settings/Format.h"

#include <QCoroTask>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double kShortestTrimmable = 2.0;
constexpr double kWholeVideoSlack = 0.05;

qint64 milliseconds(double seconds) {
    return static_cast<qint64>(std::llround(std::max(seconds, 0.0) * 1000.0));
}

QCoro::Task<MaybeError> trimCatching(Library& library, Recording recording, double start, double end) {
    try {
        co_await library.trim(std::move(recording), start, end);
    } catch (const Error& error) {
        co_return error;
    } catch (const std::exception& error) {
        co_return Error(Library::errorDomain, 0, error.what());
    }
    co_return std::nullopt;
}

} // namespace

TrimMode::TrimMode(Library& library, PlayerPlayback& playback, const Recording& recording, QObject* parent)
    : QObject(parent), library_(library), playback_(playback), recording_(recording) {
    timeObserver_ = new QTimer(this);
    timeObserver_->setInterval(100);
    connect(timeObserver_, &QTimer::timeout, this, [this] { observeTime(playback_.position() / 1000.0); });
}

bool TrimMode::canStart() const {
    return !trimming_ && recording_.duration >= kShortestTrimmable;
}

bool TrimMode::canApply() const {
    const bool wholeVideo = start_ < kWholeVideoSlack && end_ > recording_.duration - kWholeVideoSlack;
    return !busy_ && !wholeVideo;
}

QString TrimMode::summary() const {
    return QStringLiteral("Empieza ") + Format::duration(start_) + QStringLiteral(" · termina ") +
           Format::duration(end_) + QStringLiteral(" · queda ") + Format::duration(end_ - start_);
}

void TrimMode::changed() {
    if (changed_) {
        changed_();
    }
}

void TrimMode::begin() {
    playback_.pause();
    start_ = 0;
    end_ = recording_.duration;
    const double position = playback_.position() / 1000.0;
    now_ = std::isfinite(position) ? position : 0.0;
    timeObserver_->start();
    trimming_ = true;
    changed();
}

void TrimMode::observeTime(double seconds) {
    now_ = seconds;
    playing_ = playback_.playing();
    if (previewing_ && now_ >= end_) {
        playback_.pause();
        previewing_ = false;
    }
    changed();
}

void TrimMode::seek(double seconds) {
    previewing_ = false;
    now_ = seconds;
    playback_.seek(milliseconds(seconds));
    changed();
}

void TrimMode::stop() {
    timeObserver_->stop();
    previewing_ = false;
    trimming_ = false;
    changed();
}

void TrimMode::markStart() {
    start_ = std::min(now_, end_ - 1);
    changed();
}

void TrimMode::markEnd() {
    end_ = std::max(now_, start_ + 1);
    changed();
}

void TrimMode::stepBack() {
    seek(std::max(now_ - 5, 0.0));
}

void TrimMode::stepForward() {
    seek(std::min(now_ + 5, recording_.duration));
}

void TrimMode::togglePlay() {
    if (playback_.wantsToPlay()) {
        playback_.pause();
    } else {
        previewing_ = false;
        playback_.play();
    }
}

void TrimMode::preview() {
    seek(start_);
    previewing_ = true;
    playback_.play();
}

void TrimMode::apply() {
    if (busy_) {
        return;
    }
    busy_ = true;
    timeObserver_->stop();
    // The player lets go of the file while it is rewritten.
    playback_.letGo();
    changed();
    const std::filesystem::path url = recording_.url;
    // A trim whose work was done before it was awaited ends without a pause; the page still reloads on a
    // later turn of the loop, so that this call always returns with the trim under way.
    QCoro::connect(trimCatching(library_, recording_, start_, end_), this, [this, url](const MaybeError& error) {
        QTimer::singleShot(0, this, [this, url, error] { finish(error, url); });
    });
}

void TrimMode::finish(const MaybeError& error, const std::filesystem::path& url) {
    if (finished_) {
        finished_(error, url);
    }
    busy_ = false;
    stop();
}

} // namespace zelvo
