#pragma once

#include "platform/devices/DeviceProvider.h"

#include <memory>

namespace zelvo {

// The one place that picks the device backend: GStreamer cameras and PulseAudio microphones, unless a test
// has put its own provider in. Callable from any thread.
class DeviceDiscovery {
public:
    DeviceDiscovery() = delete;

    // The current provider; the system one is made on first use and lives on the GUI thread.
    static std::shared_ptr<DeviceProvider> provider();
    // Tests: replaces the provider (nullptr: the system one again on next use).
    static void setProvider(std::shared_ptr<DeviceProvider> provider);
};

} // namespace zelvo
