#include "platform/devices/CaptureSources.h"

#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/GstCameraMonitor.h"
#include "platform/devices/GstStateChange.h"
#include "platform/devices/SyntheticDeviceProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zelvo {

namespace {

bool listed(const std::vector<CaptureDevice>& devices, const QString& id) {
    return std::any_of(devices.begin(), devices.end(), [&](const CaptureDevice& d) { return d.uniqueID == id; });
}

// A bin from a launch line whose element named "caps" is a capsfilter that gets `caps`.
GstElement* fromDescription(const char* description, const char* caps = nullptr) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description, TRUE, &error);
    if (error != nullptr) {
        g_error_free(error);
        if (bin != nullptr) {
            gst_object_unref(bin);
        }
        return nullptr;
    }
    if (caps != nullptr) {
        GstElement* filter = gst_bin_get_by_name(GST_BIN(bin), "caps");
        GstCaps* parsed = gst_caps_from_string(caps);
        g_object_set(filter, "caps", parsed, nullptr);
        gst_caps_unref(parsed);
        gst_object_unref(filter);
    }
    return bin;
}

// Opening happens on the way to READY; a device that cannot be opened fails there.
CaptureSources::Opened opened(GstElement* element) {
    if (element == nullptr) {
        return {};
    }
    gst_object_ref_sink(element);
    switch (GstStateChange::change(element, GST_STATE_READY)) {
    case GstStateChange::Outcome::done:
        return {element, false};
    case GstStateChange::Outcome::failed:
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        return {};
    case GstStateChange::Outcome::timedOut:
        return {element, true};
    }
    return {};
}

std::atomic<double> syntheticVolume{0.0};

// How long a PipeWire camera stays listed before it is opened: one linked in its first moments can be left
// serving no consumer at all, until it is plugged in again.
constexpr double settleTime = 1.0;

SyntheticDeviceProvider* syntheticProvider(const std::shared_ptr<DeviceProvider>& provider) {
    return dynamic_cast<SyntheticDeviceProvider*>(provider.get());
}

} // namespace

bool CaptureSources::gstreamerReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ready = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (error != nullptr) {
            g_error_free(error);
        }
    });
    return ready;
}

void CaptureSources::preload() {
    if (!gstreamerReady()) {
        return;
    }
    for (const char* name : {"videotestsrc", "audiotestsrc", "v4l2src", "pipewiresrc", "pulsesrc", "videoconvert",
                             "audioconvert", "tee", "queue", "valve", "capsfilter", "appsink", "level", "fakesink"}) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
                gst_object_unref(loaded);
            }
            gst_object_unref(factory);
        }
    }
}

CaptureSources::Opened CaptureSources::camera(const CaptureDevice& device) {
    if (!gstreamerReady()) {
        return {};
    }
    const auto provider = DeviceDiscovery::provider();
    if (auto* synthetic = syntheticProvider(provider)) {
        if (!listed(synthetic->cameras(), device.uniqueID)) {
            return {};
        }
        return opened(fromDescription("videotestsrc is-live=true pattern=smpte ! capsfilter name=caps",
                                      "video/x-raw,width=640,height=360,framerate=30/1"));
    }
    const QByteArray id = device.uniqueID.toUtf8();
    if (id.startsWith("/dev/")) {
        // A webcam offers its largest raw picture at a few frames a second; 720p at 30 comes first when it
        // has that, any raw picture otherwise.
        GstElement* bin = fromDescription("v4l2src name=source ! capsfilter name=caps",
                                          "video/x-raw,width=1280,height=720,framerate=30/1;"
                                          "video/x-raw,width=1280,height=720;video/x-raw");
        if (bin != nullptr) {
            GstElement* source = gst_bin_get_by_name(GST_BIN(bin), "source");
            g_object_set(source, "device", id.constData(), nullptr);
            gst_object_unref(source);
        }
        return opened(bin);
    }
    if (const double young = settleTime - GstCameraMonitor::listedFor(device.uniqueID); young > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(young));
    }
    // PipeWire links only with a pinned raw format.
    GstElement* bin = fromDescription("pipewiresrc name=source ! capsfilter name=caps", "video/x-raw,format=NV12");
    if (bin != nullptr) {
        GstElement* source = gst_bin_get_by_name(GST_BIN(bin), "source");
        g_object_set(source, "target-object", id.constData(), "always-copy", TRUE, nullptr);
        gst_object_unref(source);
    }
    return opened(bin);
}

void CaptureSources::setSyntheticVolume(double volume) {
    syntheticVolume = std::clamp(volume, 0.0, 1.0);
}

CaptureSources::Opened CaptureSources::microphone(const CaptureDevice& device) {
    if (!gstreamerReady()) {
        return {};
    }
    const auto provider = DeviceDiscovery::provider();
    if (auto* synthetic = syntheticProvider(provider)) {
        if (!listed(synthetic->microphones(), device.uniqueID)) {
            return {};
        }
        GstElement* tone = gst_element_factory_make("audiotestsrc", nullptr);
        if (tone != nullptr) {
            g_object_set(tone, "is-live", TRUE, "wave", 0, "freq", 440.0, "volume", syntheticVolume.load(), nullptr);
        }
        return opened(tone);
    }
    GstElement* source = gst_element_factory_make("pulsesrc", nullptr);
    if (source != nullptr) {
        // Only the level is measured, every 50 ms: blocks of that length wake the stream a fifth as often
        // as the default 10 ms, and each brings one measurement.
        g_object_set(source, "device", device.uniqueID.toUtf8().constData(), "latency-time", gint64{50'000},
                     nullptr);
    }
    return opened(source);
}

} // namespace zelvo
