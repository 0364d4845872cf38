#include "platform/input/HotKeys.h"

#include "platform/core/MainQueue.h"
#include "platform/input/X11HotKeys.h"

#include <QCoreApplication>

#include <cctype>
#include <mutex>

namespace zelvo {

namespace {

std::mutex sharedMutex;
std::shared_ptr<HotKeys> sharedKeys;

} // namespace

HotKeys::~HotKeys() = default;

std::shared_ptr<HotKeys> HotKeys::shared() {
    const std::lock_guard lock(sharedMutex);
    if (!sharedKeys) {
        sharedKeys = std::make_shared<X11HotKeys>();
    }
    return sharedKeys;
}

void HotKeys::setShared(std::shared_ptr<HotKeys> keys) {
    const std::lock_guard lock(sharedMutex);
    sharedKeys = std::move(keys);
}

bool HotKeys::isSupportedKey(char key) {
    const auto byte = static_cast<unsigned char>(key);
    if (byte >= 0x80) {
        return false;
    }
    return std::isalnum(byte) != 0 || key == '=' || key == '-';
}

int HotKeys::registerKey(uint32_t id, char key, std::function<void()> action) {
    unregisterKey(id);
    if (!isSupportedKey(key)) {
        return statusUnknownKey;
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
    for (const auto& [other, registration] : registrations_->byId) {
        if (registration.key == lower) {
            return statusNotAvailable; // ours already, under another id
        }
    }
    const int status = grab(id, lower);
    if (status == statusOK) {
        registrations_->byId[id] = Registration{lower, std::move(action)};
    }
    return status;
}

void HotKeys::unregisterKey(uint32_t id) {
    if (registrations_->byId.erase(id) > 0) {
        release(id);
    }
}

bool HotKeys::isRegistered(uint32_t id) const { return registrations_->byId.contains(id); }

void HotKeys::pressed(uint32_t id) {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    MainQueue::async([weak = std::weak_ptr(registrations_), id] {
        const auto registrations = weak.lock();
        if (!registrations) {
            return;
        }
        const auto found = registrations->byId.find(id);
        if (found != registrations->byId.end()) {
            const auto action = found->second.action; // the action may unregister its own key
            action();
        }
    });
}

} // namespace zelvo
