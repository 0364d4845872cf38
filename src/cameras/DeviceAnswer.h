#pragma once

#include "platform/core/Published.h"
#include "platform/devices/CaptureSession.h"

#include <QString>

#include <optional>

namespace zelvo {

// Which device of a camera session did not answer in time, as the set-up panel names it.
namespace DeviceAnswer {

// The name of the session's device that did not answer; on the session's queue.
std::optional<QString> unansweredName(const CaptureSession& session);
// The name the panel gives the device (its id when it has none); any thread.
std::optional<QString> nameOf(const std::optional<CaptureDevice>& device);

// Publishes the name, only when it changed, and writes a newly silent device to the diagnostic log. GUI
// thread.
void publish(Published<std::optional<QString>>& unanswered, const std::optional<QString>& name);

} // namespace DeviceAnswer

} // namespace zelvo
