#include "settings/Devices.h"

#include "platform/devices/DeviceDiscovery.h"

namespace zelvo::Devices {

namespace {

using List = std::vector<CaptureDevice> (DeviceProvider::*)();
using Default = std::optional<CaptureDevice> (DeviceProvider::*)();

std::optional<CaptureDevice> lookup(const QString& storedID, List list, Default fallback) {
    if (storedID == QLatin1String("none")) {
        return std::nullopt;
    }
    const auto provider = DeviceDiscovery::provider();
    for (auto& device : ((*provider).*list)()) {
        if (device.uniqueID == storedID) {
            return device;
        }
    }
    return ((*provider).*fallback)();
}

} // namespace

std::vector<CaptureDevice> cameras() { return DeviceDiscovery::provider()->cameras(); }

std::vector<CaptureDevice> microphones() { return DeviceDiscovery::provider()->microphones(); }

std::optional<CaptureDevice> camera(const QString& storedID) {
    return lookup(storedID, &DeviceProvider::cameras, &DeviceProvider::defaultCamera);
}

std::optional<CaptureDevice> microphone(const QString& storedID) {
    return lookup(storedID, &DeviceProvider::microphones, &DeviceProvider::defaultMicrophone);
}

} // namespace zelvo::Devices
