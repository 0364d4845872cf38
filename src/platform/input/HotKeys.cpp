#include "platform/input/HotKeys.h"

#include "platform/core/MainQueue.h"
#include "platform/input/X11HotKeys.h"

#include <QCoreApplication>

#include <algorithm>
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

std::vector<int> HotKeys::registerKeys(std::vector<KeyRegistration> keys) {
    std::vector<uint32_t> ids;
    ids.reserve(keys.size());
    for (const KeyRegistration& key : keys) {
        ids.push_back(key.id);
    }
    unregisterKeys(ids);
    std::vector<int> statuses(keys.size(), statusOK);
    std::vector<Grab> grabs;
    std::vector<std::size_t> grabbed; // the index in keys of each grab
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!isSupportedKey(keys[i].key)) {
            statuses[i] = statusUnknownKey;
            continue;
        }
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(keys[i].key)));
        const bool taken = std::any_of(registrations_->byId.begin(), registrations_->byId.end(),
                                       [&](const auto& entry) { return entry.second.key == lower; }) ||
                           std::any_of(grabs.begin(), grabs.end(), [&](const Grab& grab) {
                               return grab.key == lower || grab.id == keys[i].id;
                           });
        if (taken) {
            statuses[i] = statusNotAvailable; // ours already, under another id
            continue;
        }
        grabs.push_back({keys[i].id, lower});
        grabbed.push_back(i);
    }
    const std::vector<int> granted = grabAll(grabs);
    for (std::size_t g = 0; g < grabs.size(); ++g) {
        statuses[grabbed[g]] = granted[g];
        if (granted[g] == statusOK) {
            registrations_->byId[grabs[g].id] = Registration{grabs[g].key, std::move(keys[grabbed[g]].action)};
        }
    }
    return statuses;
}

void HotKeys::unregisterKeys(const std::vector<uint32_t>& ids) {
    std::vector<uint32_t> held;
    for (const uint32_t id : ids) {
        if (registrations_->byId.erase(id) > 0) {
            held.push_back(id);
        }
    }
    if (!held.empty()) {
        releaseAll(held);
    }
}

std::vector<int> HotKeys::grabAll(const std::vector<Grab>& grabs) {
    std::vector<int> statuses;
    statuses.reserve(grabs.size());
    for (const Grab& each : grabs) {
        statuses.push_back(grab(each.id, each.key));
    }
    return statuses;
}

void HotKeys::releaseAll(const std::vector<uint32_t>& ids) {
    for (const uint32_t id : ids) {
        release(id);
    }
}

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
