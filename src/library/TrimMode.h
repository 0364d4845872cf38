#pragma once

#include "library/Recording.h"
#include "platform/core/Error.h"

#include <QObject>

#include <filesystem>
#include <functional>

class QTimer;

namespace zelvo {

class Library;
class PlayerPlayback;

// The player page's trim mode: the kept range, the playhead it is marked at, the preview of the kept
// part and the cut itself. Lives on the GUI thread.
class TrimMode : public QObject {
    Q_OBJECT
public:
    // recording is the page's copy, read as it is at each call.
    TrimMode(Library& library, PlayerPlayback& playback, const Recording& recording, QObject* parent = nullptr);

    bool trimming() const { return trimming_; }
    double start() const { return start_; }
    double end() const { return end_; }
    double now() const { return now_; }
    bool playing() const { return playing_; }
    bool previewing() const { return previewing_; }
    bool busy() const { return busy_; }
    bool canStart() const;
    bool canApply() const;
    // "Empieza 00:05 · termina 01:20 · queda 01:15".
    QString summary() const;

    void begin();
    void stop();
    void seek(double seconds);
    void markStart();
    void markEnd();
    void stepBack();
    void stepForward();
    void togglePlay();
    void preview();
    // Cuts the file to the kept range; finished runs on a later turn of the loop with the outcome, and
    // trim mode ends after it.
    void apply();
    // One tick of the playhead while trim mode is on (also driven by tests).
    void observeTime(double seconds);

    // Called whenever what the trim bar and button show changes.
    void setOnChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    void setOnFinished(std::function<void(const MaybeError&, const std::filesystem::path&)> finished) {
        finished_ = std::move(finished);
    }

private:
    void finish(const MaybeError& error, const std::filesystem::path& url);
    void changed();

    Library& library_;
    PlayerPlayback& playback_;
    const Recording& recording_;
    bool trimming_ = false;
    double start_ = 0;
    double end_ = 0;
    bool busy_ = false;
    double now_ = 0;
    bool playing_ = false;
    bool previewing_ = false;
    QTimer* timeObserver_ = nullptr;
    std::function<void()> changed_;
    std::function<void(const MaybeError&, const std::filesystem::path&)> finished_;
};

} // namespace zelvo
