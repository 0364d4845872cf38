#include "platform/input/SyntheticInputMonitor.h"

namespace zelvo {

void SyntheticInputMonitor::setMouseLocation(Point location) {
    const std::lock_guard lock(mutex_);
    location_ = location;
}

void SyntheticInputMonitor::setModifierFlags(ModifierFlags flags) {
    const std::lock_guard lock(mutex_);
    modifiers_ = flags;
}

void SyntheticInputMonitor::setAvailable(bool available) {
    const std::lock_guard lock(mutex_);
    available_ = available;
}

bool SyntheticInputMonitor::listening() const {
    const std::lock_guard lock(mutex_);
    return listening_;
}

Point SyntheticInputMonitor::mouseLocation() const {
    const std::lock_guard lock(mutex_);
    return location_;
}

ModifierFlags SyntheticInputMonitor::modifierFlags() const {
    const std::lock_guard lock(mutex_);
    return modifiers_;
}

bool SyntheticInputMonitor::isAvailable() const {
    const std::lock_guard lock(mutex_);
    return available_;
}

void SyntheticInputMonitor::setListening(bool listening) {
    const std::lock_guard lock(mutex_);
    listening_ = listening;
}

} // namespace zelvo
