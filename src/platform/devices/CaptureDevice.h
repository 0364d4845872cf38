#pragma once

#include <QString>

namespace zelvo {

enum class DeviceKind { video, audio };

// A camera or microphone as discovery reports it. The unique id is stable across runs and reconnections:
// for a PipeWire camera its node.name, for a V4L2 camera its /dev/v4l/by-id/… path (or /dev/videoN when it
// has none), for a microphone its PulseAudio source name.
struct CaptureDevice {
    QString uniqueID;
    QString name;
    DeviceKind kind = DeviceKind::video;

    bool operator==(const CaptureDevice&) const = default;
};

} // namespace zelvo
