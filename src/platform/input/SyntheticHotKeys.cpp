#include "platform/input/SyntheticHotKeys.h"

#include <cctype>
#include <optional>

namespace zelvo {

namespace {

char lowered(char key) { return static_cast<char>(std::tolower(static_cast<unsigned char>(key))); }

} // namespace

void SyntheticHotKeys::press(char key) {
    std::optional<uint32_t> id;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = grabbed_.find(lowered(key)); found != grabbed_.end()) {
            id = found->second;
        }
    }
    if (id) {
        pressed(*id);
    }
}

void SyntheticHotKeys::setTakenElsewhere(char key, bool taken) {
    const std::lock_guard lock(mutex_);
    if (taken) {
        elsewhere_.insert(lowered(key));
    } else {
        elsewhere_.erase(lowered(key));
    }
}

std::set<char> SyntheticHotKeys::grabbedKeys() const {
    const std::lock_guard lock(mutex_);
    std::set<char> keys;
    for (const auto& [key, id] : grabbed_) {
        keys.insert(key);
    }
    return keys;
}

int SyntheticHotKeys::grab(uint32_t id, char key) {
    const std::lock_guard lock(mutex_);
    if (elsewhere_.contains(key)) {
        return statusNotAvailable;
    }
    grabbed_[key] = id;
    return statusOK;
}

void SyntheticHotKeys::release(uint32_t id) {
    const std::lock_guard lock(mutex_);
    std::erase_if(grabbed_, [id](const auto& entry) { return entry.second == id; });
}

} // namespace zelvo
