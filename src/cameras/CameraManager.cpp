#include "cameras/CameraManager.h"

#include "cameras/DeviceAnswer.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/TaskPool.h"

#include <QCoroFuture>
#include <QPromise>

#include <algorithm>

namespace zelvo {

CameraManager& CameraManager::shared() {
    static auto* instance = new CameraManager();
    return *instance;
}

CameraManager::CameraManager() {
    session_.setFrameHandler([this](PixelBufferRef frame) {
        // Waiting here keeps the camera's branch busy, so frames that come in meanwhile are dropped.
        frameQueue_.sync([&] {
            if (onFrame_) {
                onFrame_(std::move(frame));
            }
        });
    });
    session_.setLevelHandler([this](double power) {
        const uint64_t epoch = epoch_;
        audioQueue_.async([this, power, epoch] {
            if (epoch == epoch_) {
                onLevel(power, epoch);
            }
        });
    });
    session_.setInterruptionHandler([this] { queue_.after(0.3, [this] { restart(); }); });
    // GStreamer loads its plugins once; done now on the pool, the first configure with a device does not
    // wait for it, and one without devices never does.
    runOnPool([] { CaptureSession::prepare(); });
}

double CameraManager::levelFor(double averagePowerDb) {
    return std::clamp((averagePowerDb + 50.0) / 42.0, 0.0, 1.0);
}

void CameraManager::onLevel(double power, uint64_t epoch) {
    const double now = HostClock::now();
    if (now - lastLevel_ <= 0.05) {
        return;
    }
    lastLevel_ = now;
    const double value = levelFor(power);
    // A steady reading (silence above all) is published once, not twenty times a second.
    if (epoch == publishedEpoch_ && value == publishedLevel_) {
        return;
    }
    publishedEpoch_ = epoch;
    publishedLevel_ = value;
    MainQueue::async([this, value, epoch] {
        // A reading still under way when the manager stopped arrives after it.
        if (epoch == epoch_ && listening_) {
            level = value;
        }
    });
}

QCoro::Task<> CameraManager::configure(std::optional<CaptureDevice> camera, std::optional<CaptureDevice> mic) {
    camera_ = camera;
    mic_ = mic;
    listening_ = mic.has_value();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    queue_.async([this, camera = std::move(camera), mic = std::move(mic), promise] {
        const std::optional<QString> videoID = camera ? std::optional(camera->uniqueID) : std::nullopt;
        const std::optional<QString> audioID = mic ? std::optional(mic->uniqueID) : std::nullopt;
        if (videoID != videoID_ || audioID != audioID_) {
            reopening_.cancel();
            session_.stopRunning();
            // The rebuild takes the frame output away; an installed handler waits for startFrames.
            session_.setInputs(camera, mic);
            framesMirrored_.reset();
            videoID_ = videoID;
            audioID_ = audioID;
            // A device that refuses to open is left out for good; one that did not answer in time is
            // asked again until it does.
            unopened_ = session_.unansweredDevice();
            if (unopened_) {
                reopening_.begin([this, device = *unopened_] { return reopen(device); });
            }
        }
        if (session_.hasInputs() && !session_.isRunning()) {
            session_.startRunning();
        } else if (!session_.hasInputs() && session_.isRunning()) {
            session_.stopRunning();
        }
        const bool video = session_.hasVideoInput();
        const bool noMic = !mic.has_value();
        MainQueue::async([this, video, noMic, promise, unanswered = unansweredName()] {
            hasVideo = video;
            if (noMic) {
                ++epoch_;
                level = 0.0;
            }
            DeviceAnswer::publish(unansweredDevice, unanswered);
            promise->finish();
        });
    });
    co_await done;
}

void CameraManager::stop() {
    ++epoch_;
    listening_ = false;
    queue_.async([this] {
        reopening_.cancel();
        unopened_.reset();
        session_.stopRunning();
        session_.removeInputs();
        videoID_.reset();
        audioID_.reset();
    });
    camera_.reset();
    mic_.reset();
    hasVideo = false;
    level = 0.0;
    DeviceAnswer::publish(unansweredDevice, std::nullopt);
}

void CameraManager::startFrames(bool mirrored, std::function<void(PixelBufferRef)> handler) {
    delivering_ = true;
    queue_.async([this, mirrored, handler = std::move(handler)]() mutable {
        frameQueue_.sync([&] { onFrame_ = std::move(handler); });
        framesMirrored_ = mirrored;
        if (!session_.frameOutputAttached()) {
            session_.attachFrameOutput(mirrored);
        }
    });
}

void CameraManager::stopFrames() {
    delivering_ = false;
    queue_.async([this] {
        frameQueue_.sync([this] { onFrame_ = nullptr; });
        framesMirrored_.reset();
        session_.detachFrameOutput();
    });
}

void CameraManager::restart() {
    // A stopped session has nothing to bring back; a device that is not back yet is waited for.
    if ((!videoID_ && !audioID_) || !session_.restart()) {
        return;
    }
    publishSession();
}

bool CameraManager::reopen(const CaptureDevice& device) {
    unopened_ = Reopening::openAgain(session_, device);
    // Frames asked for while the camera was out reach the handler once it answers.
    if (!unopened_ && framesMirrored_ && !session_.frameOutputAttached()) {
        session_.attachFrameOutput(*framesMirrored_);
    }
    publishSession();
    return unopened_.has_value();
}

std::optional<QString> CameraManager::unansweredName() const {
    return DeviceAnswer::nameOf(session_.unansweredDevice() ? session_.unansweredDevice() : unopened_);
}

void CameraManager::publishSession() {
    const std::optional<QString> videoID = videoID_;
    MainQueue::async([this, videoID, video = session_.hasVideoInput(), unanswered = unansweredName()] {
        // A stop or another camera since then has the last word.
        const std::optional<QString> current = camera_ ? std::optional(camera_->uniqueID) : std::nullopt;
        if (current != videoID || (!camera_ && !mic_)) {
            return;
        }
        hasVideo = video;
        DeviceAnswer::publish(unansweredDevice, unanswered);
    });
}

void CameraManager::waitForSession() {
    queue_.sync([] {});
}

bool CameraManager::isRunning() {
    bool running = false;
    queue_.sync([&] { running = session_.isRunning(); });
    return running;
}

bool CameraManager::frameOutputAttached() {
    bool attached = false;
    queue_.sync([&] { attached = session_.frameOutputAttached(); });
    return attached;
}

} // namespace zelvo
