#pragma once

#include "platform/devices/CaptureDevice.h"

#include <gst/gst.h>

namespace zelvo {

// The GStreamer source of a device, from the backend that device discovery uses: with the synthetic
// provider of the tests a test pattern or tone for each device it lists, else the real camera (V4L2 by
// its device path, PipeWire by its node name) or PulseAudio source. Any thread. Each returns an element
// (a reference the caller owns) already brought to READY, so the device has been opened; none when the
// device cannot be opened; or, when it did not answer in time, the element to hand to
// GstStateChange::letGo.
namespace CaptureSources {

struct Opened {
    GstElement* element = nullptr;
    // The device took longer than the time limit to open.
    bool timedOut = false;
};

bool gstreamerReady();
// Loads the plugins of every element the sessions use, so that the first session change is as quick as
// the later ones.
void preload();

// A PipeWire camera that has just appeared is opened once it has been listed for a second: the caller
// waits up to that second.
Opened camera(const CaptureDevice& device);
Opened microphone(const CaptureDevice& device);

// The volume of the synthetic microphones' tone (0: silence).
void setSyntheticVolume(double volume);

} // namespace CaptureSources

} // namespace zelvo
