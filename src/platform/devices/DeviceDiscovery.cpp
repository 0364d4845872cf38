#include "platform/devices/DeviceDiscovery.h"

#include "platform/devices/SystemDeviceProvider.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace zelvo {

namespace {

struct Current {
    std::mutex mutex;
    std::shared_ptr<DeviceProvider> provider;
};

// Never destroyed: the queues of the managers that live for the whole program (the phone's, the
// cameras') may still ask for the provider while the program exits and its statics go.
Current& current() {
    static auto* const held = new Current();
    return *held;
}

} // namespace

std::shared_ptr<DeviceProvider> DeviceDiscovery::provider() {
    Current& state = current();
    std::lock_guard lock(state.mutex);
    if (!state.provider) {
        auto system = std::make_shared<SystemDeviceProvider>();
        if (auto* app = QCoreApplication::instance(); app != nullptr && system->thread() != app->thread()) {
            system->moveToThread(app->thread());
        }
        state.provider = std::move(system);
    }
    return state.provider;
}

void DeviceDiscovery::setProvider(std::shared_ptr<DeviceProvider> provider) {
    Current& state = current();
    std::shared_ptr<DeviceProvider> previous;
    {
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.provider, std::move(provider));
    }
    // The old provider, if this was its last reference, goes away here, outside the lock.
}

} // namespace zelvo
