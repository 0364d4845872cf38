#pragma once

#include "platform/devices/CaptureDevice.h"

#include <gst/gst.h>

namespace zelvo {

// The GStreamer source of a device, from the backend that device discovery uses: with the synthetic
// provider of the tests a test pattern or tone for each device it lists, else the real camera (V4L2 by
// its device path, PipeWire by its node name) or PulseAudio source. Any thread. Each returns a floating
// element already brought to READY (so the device has been opened), or nullptr when the device cannot be
// opened.
namespace CaptureSources {

bool gstreamerReady();
// Loads the plugins of every element the sessions use, so that the first session change is as quick as
// the later ones.
void preload();

GstElement* camera(const CaptureDevice& device);
GstElement* microphone(const CaptureDevice& device);

// The volume of the synthetic microphones' tone (0: silence).
void setSyntheticVolume(double volume);

} // namespace CaptureSources

} // namespace zelvo
