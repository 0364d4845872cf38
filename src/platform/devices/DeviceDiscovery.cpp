#include "platform/devices/DeviceDiscovery.h"

#include "platform/devices/SystemDeviceProvider.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace zelvo {

namespace {

std::mutex providerMutex;
std::shared_ptr<DeviceProvider> current;

} // namespace

std::shared_ptr<DeviceProvider> DeviceDiscovery::provider() {
    std::lock_guard lock(providerMutex);
    if (!current) {
        auto system = std::make_shared<SystemDeviceProvider>();
        if (auto* app = QCoreApplication::instance(); app != nullptr && system->thread() != app->thread()) {
            system->moveToThread(app->thread());
        }
        current = std::move(system);
    }
    return current;
}

void DeviceDiscovery::setProvider(std::shared_ptr<DeviceProvider> provider) {
    std::shared_ptr<DeviceProvider> previous;
    {
        std::lock_guard lock(providerMutex);
        previous = std::exchange(current, std::move(provider));
    }
    // The old provider, if this was its last reference, goes away here, outside the lock.
}

} // namespace zelvo
