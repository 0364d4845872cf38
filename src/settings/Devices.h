#pragma once

#include "platform/devices/CaptureDevice.h"

#include <QString>

#include <optional>
#include <vector>

namespace zelvo {

// The cameras and microphones the user can pick, and the way back from a stored identifier to a device.
// A stored identifier is "none" (no device), empty (no choice made) or a device's uniqueID.
// Nothing is kept between calls: every call asks the current device provider afresh. GUI thread.
namespace Devices {

std::vector<CaptureDevice> cameras();
std::vector<CaptureDevice> microphones();

// "none": no device, and no discovery runs. Otherwise the first listed device with that uniqueID, or
// the system default when none matches (also for the empty identifier), which may itself be absent.
std::optional<CaptureDevice> camera(const QString& storedID);
std::optional<CaptureDevice> microphone(const QString& storedID);

} // namespace Devices

} // namespace zelvo
