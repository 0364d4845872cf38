#include "cameras/DeviceAnswer.h"

#include "settings/DiagLog.h"

namespace zelvo {

std::optional<QString> DeviceAnswer::unansweredName(const CaptureSession& session) {
    return nameOf(session.unansweredDevice());
}

std::optional<QString> DeviceAnswer::nameOf(const std::optional<CaptureDevice>& device) {
    if (!device) {
        return std::nullopt;
    }
    return device->name.isEmpty() ? device->uniqueID : device->name;
}

void DeviceAnswer::publish(Published<std::optional<QString>>& unanswered, const std::optional<QString>& name) {
    if (name == unanswered.get()) {
        return;
    }
    if (name) {
        DiagLog::write(QStringLiteral("dispositivo sin respuesta: ") + *name);
    }
    unanswered = name;
}

} // namespace zelvo
