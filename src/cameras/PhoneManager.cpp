#include "cameras/PhoneManager.h"

#include "cameras/DeviceAnswer.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/devices/DeviceDiscovery.h"
#include "settings/Prefs.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

// Words in the names that phones, capture cards and mirroring tools give their video devices.
constexpr std::array phoneWords{"iphone", "ipad", "phone", "celular", "móvil", "movil", "android", "scrcpy",
                                "uxplay", "airplay", "capture", "hdmi", "cam link"};

constexpr double settleTime = 1.0;

} // namespace

PhoneManager& PhoneManager::shared() {
    static auto* instance = new PhoneManager();
    return *instance;
}

void PhoneManager::enableScreenDevices() {}

bool PhoneManager::looksLikePhone(const QString& deviceName) {
    const QString name = deviceName.toCaseFolded();
    for (const char* word : phoneWords) {
        if (name.contains(QString::fromUtf8(word))) {
            return true;
        }
    }
    return false;
}

std::optional<CaptureDevice> PhoneManager::findPhone(const std::vector<CaptureDevice>& cameras,
                                                     const std::vector<QString>& camerasInUse) {
    for (const CaptureDevice& device : cameras) {
        if (device.kind == DeviceKind::video && looksLikePhone(device.name) &&
            std::find(camerasInUse.begin(), camerasInUse.end(), device.uniqueID) == camerasInUse.end()) {
            return device;
        }
    }
    return std::nullopt;
}

std::vector<QString> PhoneManager::camerasInUse(RecordMode mode, const QString& cameraID,
                                                const QString& secondCameraID) {
    const QString none = QStringLiteral("none");
    std::vector<QString> inUse;
    if (usesCamera(mode) && cameraID != none) {
        inUse.push_back(cameraID);
    }
    if (mode == RecordMode::screenCam && secondCameraID != none) {
        inUse.push_back(secondCameraID);
    }
    return inUse;
}

std::vector<QString> PhoneManager::camerasInUseNow() {
    const Prefs& prefs = Prefs::shared();
    return camerasInUse(prefs.mode, prefs.cameraID, prefs.secondCameraID);
}

PhoneManager::PhoneManager() {
    QObject::connect(DeviceDiscovery::provider().get(), &DeviceProvider::devicesChanged, this, [this] { refresh(); });
    QObject::connect(session_.preview().get(), &PreviewSurface::frameChanged, this, [this] { pictureChanged(); });
    // A device the teacher picks as a camera stops being the phone, and one set free may become it.
    Prefs& prefs = Prefs::shared();
    for (const PublishedSignals* notifier :
         {prefs.mode.notifier(), prefs.cameraID.notifier(), prefs.secondCameraID.notifier()}) {
        QObject::connect(notifier, &PublishedSignals::didChange, this, [this] { refresh(); });
    }
    session_.setInterruptionHandler([this] { queue_.after(0.3, [this] { restart(); }); });
    refresh();
}

PhoneManager::~PhoneManager() {
    queue_.sync([this] { detach(); });
}

void PhoneManager::refresh() {
    QPointer<PhoneManager> self(this);
    queue_.async([self, this, inUse = camerasInUseNow()] {
        const auto phone = findPhone(DeviceDiscovery::provider()->cameras(), inUse);
        settling(phone);
        if (deviceID_ && (!phone || phone->uniqueID != *deviceID_)) {
            // The phone went away: its pipeline delivers nothing more, also to a phone that comes back under
            // the same name before the next attach, which would otherwise keep it until the watchdog noticed.
            detach();
        }
        MainQueue::async([self, this, name = phone ? std::optional<QString>(phone->name) : std::nullopt] {
            if (!self) {
                return;
            }
            if (name != deviceName.get()) {
                deviceName = name;
            }
            if (wanted_) {
                // A device that has just appeared takes a moment before it serves a picture.
                queue_.after(settleTime, [this, inUse = camerasInUseNow()] {
                    if (wanted_) {
                        attach(inUse);
                    }
                });
            }
        });
    });
}

void PhoneManager::start() {
    wanted_ = true;
    queue_.async([this, inUse = camerasInUseNow()] { attach(inUse); });
}

void PhoneManager::stop() {
    wanted_ = false;
    queue_.async([this] { detach(); });
}

void PhoneManager::attach(const std::vector<QString>& camerasInUse) {
    const auto phone = findPhone(DeviceDiscovery::provider()->cameras(), camerasInUse);
    const std::optional<QString> id = phone ? std::optional<QString>(phone->uniqueID) : std::nullopt;
    const double wait = settling(phone);
    if (id != deviceID_ && wait > 0) {
        // A PipeWire camera opened in its first moments can be left serving no one until it is plugged in
        // again: a phone that has just appeared is opened once it stayed listed for settleTime.
        queue_.after(wait, [this, camerasInUse] {
            if (wanted_) {
                attach(camerasInUse);
            }
        });
        return;
    }
    if (id != deviceID_) {
        // A device that refuses to open is left out; its id is still kept, so the same phone is not tried
        // again until it goes away or the window stops the session. One that did not answer in time is
        // asked again until it does.
        reopening_.cancel();
        session_.setInputs(phone, std::nullopt);
        deviceID_ = id;
        if (!phone) {
            session_.preview()->setFrame(nullptr);
        } else if (session_.unansweredDevice()) {
            reopening_.begin([this, phone = *phone] { return reopen(phone); });
        }
    } else if (phone && session_.preview()->signalLost()) {
        // The same phone plugged in again: its old pipeline delivers nothing more.
        session_.restart();
    }
    if (session_.hasInputs() && !session_.isRunning()) {
        session_.startRunning();
    }
    publishAnswer();
}

double PhoneManager::settling(const std::optional<CaptureDevice>& phone) {
    const double now = HostClock::now();
    const std::optional<QString> id = phone ? std::optional<QString>(phone->uniqueID) : std::nullopt;
    if (!listedSince_) {
        // Found at the first look, it was there before the program looked: nothing says it just appeared.
        listedSince_ = now - settleTime;
        listedID_ = id;
    } else if (id != listedID_) {
        listedID_ = id;
        listedSince_ = now;
    }
    return id ? std::max(0.0, *listedSince_ + settleTime - now) : 0.0;
}

void PhoneManager::detach() {
    reopening_.cancel();
    if (session_.isRunning()) {
        session_.stopRunning();
    }
    session_.removeInputs();
    session_.preview()->setFrame(nullptr);
    deviceID_.reset();
    publishAnswer();
}

void PhoneManager::restart() {
    if (deviceID_ && session_.restart()) {
        publishAnswer();
    }
}

bool PhoneManager::reopen(const CaptureDevice& phone) {
    const bool unanswered = Reopening::openAgain(session_, phone).has_value();
    publishAnswer();
    return unanswered;
}

void PhoneManager::publishAnswer() {
    QPointer<PhoneManager> self(this);
    MainQueue::async([self, unanswered = DeviceAnswer::unansweredName(session_)] {
        if (self) {
            DeviceAnswer::publish(self->unansweredDevice, unanswered);
        }
    });
}

void PhoneManager::pictureChanged() {
    // The camera's own picture gives the proportions, not the frame scaled for the window; a picture with a
    // zero side changes nothing.
    const QSize source = session_.preview()->sourceSize();
    if (source.width() < 1 || source.height() < 1) {
        return;
    }
    const double proportions = static_cast<double>(source.width()) / source.height();
    if (proportions != aspect.get()) {
        aspect = proportions;
    }
}

bool PhoneManager::sessionHasInput() {
    bool has = false;
    queue_.sync([&] { has = session_.hasVideoInput(); });
    return has;
}

bool PhoneManager::sessionRunning() {
    bool running = false;
    queue_.sync([&] { running = session_.isRunning(); });
    return running;
}

void PhoneManager::drain() {
    queue_.sync([] {});
}

} // namespace zelvo
