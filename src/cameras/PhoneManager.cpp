#include "cameras/PhoneManager.h"

#include "platform/core/MainQueue.h"
#include "platform/devices/DeviceDiscovery.h"

#include <QPointer>

#include <array>

namespace zelvo {

namespace {

// Words in the names that phones, capture cards and mirroring tools give their video devices.
constexpr std::array phoneWords{"iphone", "ipad", "phone", "celular", "móvil", "movil", "android", "scrcpy",
                                "uxplay", "airplay", "capture", "hdmi", "cam link"};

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

std::optional<CaptureDevice> PhoneManager::findPhone(const std::vector<CaptureDevice>& cameras) {
    for (const CaptureDevice& device : cameras) {
        if (device.kind == DeviceKind::video && looksLikePhone(device.name)) {
            return device;
        }
    }
    return std::nullopt;
}

PhoneManager::PhoneManager() {
    QObject::connect(DeviceDiscovery::provider().get(), &DeviceProvider::devicesChanged, this, [this] { refresh(); });
    QObject::connect(session_.preview().get(), &PreviewSurface::frameChanged, this, [this] { pictureChanged(); });
    refresh();
}

PhoneManager::~PhoneManager() {
    queue_.sync([this] { detach(); });
}

void PhoneManager::refresh() {
    QPointer<PhoneManager> self(this);
    queue_.async([self, this] {
        const auto phone = findPhone(DeviceDiscovery::provider()->cameras());
        MainQueue::async([self, this, name = phone ? std::optional<QString>(phone->name) : std::nullopt] {
            if (!self) {
                return;
            }
            if (name != deviceName.get()) {
                deviceName = name;
            }
            if (wanted_) {
                start();
            }
        });
    });
}

void PhoneManager::start() {
    wanted_ = true;
    queue_.async([this] { attach(); });
}

void PhoneManager::stop() {
    wanted_ = false;
    queue_.async([this] { detach(); });
}

void PhoneManager::attach() {
    const auto phone = findPhone(DeviceDiscovery::provider()->cameras());
    const std::optional<QString> id = phone ? std::optional<QString>(phone->uniqueID) : std::nullopt;
    if (id != deviceID_) {
        // A device that cannot be opened is left out; its id is still kept, so the same phone is not
        // tried again until it goes away or the window stops the session.
        session_.setInputs(phone, std::nullopt);
        deviceID_ = id;
        if (!phone) {
            session_.preview()->setFrame(nullptr);
        }
    }
    if (session_.hasInputs() && !session_.isRunning()) {
        session_.startRunning();
    }
}

void PhoneManager::detach() {
    if (session_.isRunning()) {
        session_.stopRunning();
    }
    session_.removeInputs();
    session_.preview()->setFrame(nullptr);
    deviceID_.reset();
}

void PhoneManager::pictureChanged() {
    // The picture's own size gives the proportions; a frame with a zero side changes nothing.
    const PixelBufferRef frame = session_.preview()->frame();
    if (!frame || frame->width() < 1 || frame->height() < 1) {
        return;
    }
    const double proportions = static_cast<double>(frame->width()) / frame->height();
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
