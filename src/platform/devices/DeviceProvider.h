#pragma once

#include "platform/devices/CaptureDevice.h"

#include <QObject>

#include <optional>
#include <vector>

namespace zelvo {

// Lists the cameras and microphones of the machine. Every listing is a fresh discovery, in the order the
// system reports, and may block briefly (bounded). The listing members may be called from any thread;
// devicesChanged() is emitted on the GUI thread whenever a device comes, goes or the system default changes.
class DeviceProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::vector<CaptureDevice> cameras() = 0;
    virtual std::vector<CaptureDevice> microphones() = 0;
    // The system's default of each kind; none when there is no such device.
    virtual std::optional<CaptureDevice> defaultCamera() = 0;
    virtual std::optional<CaptureDevice> defaultMicrophone() = 0;

signals:
    void devicesChanged();
};

} // namespace zelvo
