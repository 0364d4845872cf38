#include "platform/devices/GstCameraMonitor.h"

#include "platform/devices/CaptureSources.h"

#include <gst/gst.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace zelvo {

namespace {

// The /dev/v4l/by-id link that leads to the device node, which survives re-plugging; else the node itself.
QString stableV4l2Path(const std::string& devicePath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path node = fs::canonical(devicePath, ec);
    if (!ec) {
        for (const auto& entry : fs::directory_iterator("/dev/v4l/by-id", ec)) {
            std::error_code linkError;
            if (fs::canonical(entry.path(), linkError) == node && !linkError) {
                return QString::fromStdString(entry.path().string());
            }
        }
    }
    return QString::fromStdString(devicePath);
}

QString uniqueIDOf(GstDevice* device, const QString& name) {
    GstStructure* properties = gst_device_get_properties(device);
    QString id;
    if (properties != nullptr) {
        if (const gchar* node = gst_structure_get_string(properties, "node.name")) {
            id = QString::fromUtf8(node);
        } else if (const gchar* path = gst_structure_get_string(properties, "device.path")) {
            id = stableV4l2Path(path);
        } else if (const gchar* apiPath = gst_structure_get_string(properties, "api.v4l2.path")) {
            id = stableV4l2Path(apiPath);
        }
        gst_structure_free(properties);
    }
    return id.isEmpty() ? name : id;
}

} // namespace

struct GstCameraMonitor::Impl {
    std::function<void()> changed;
    GstDeviceMonitor* monitor = nullptr;
    bool started = false;
    std::mutex mutex; // guards reporting against teardown
    bool reporting = true;

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED: {
            std::lock_guard lock(self->mutex);
            if (self->reporting) {
                self->changed();
            }
            break;
        }
        default:
            break;
        }
        // Nobody runs a main loop on this bus: every message ends here.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

GstCameraMonitor::GstCameraMonitor(std::function<void()> changed) : impl_(std::make_unique<Impl>()) {
    impl_->changed = std::move(changed);
    if (!CaptureSources::gstreamerReady()) {
        return;
    }
    impl_->monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(impl_->monitor, "Video/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(impl_->monitor);
    gst_bus_set_sync_handler(bus, Impl::onMessage, impl_.get(), nullptr);
    gst_object_unref(bus);
    // Without a running monitor every listing probes the providers afresh, and nothing reports changes.
    impl_->started = gst_device_monitor_start(impl_->monitor) != FALSE;
}

GstCameraMonitor::~GstCameraMonitor() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->reporting = false;
    }
    if (impl_->monitor == nullptr) {
        return;
    }
    if (impl_->started) {
        gst_device_monitor_stop(impl_->monitor);
    }
    GstBus* bus = gst_device_monitor_get_bus(impl_->monitor);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(impl_->monitor);
}

std::vector<CaptureDevice> GstCameraMonitor::cameras() {
    std::vector<CaptureDevice> result;
    if (impl_->monitor == nullptr) {
        return result;
    }
    GList* devices = gst_device_monitor_get_devices(impl_->monitor);
    for (GList* item = devices; item != nullptr; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        gchar* displayName = gst_device_get_display_name(device);
        const QString name = displayName != nullptr ? QString::fromUtf8(displayName) : QString();
        g_free(displayName);
        result.push_back(CaptureDevice{uniqueIDOf(device, name), name, DeviceKind::video});
    }
    g_list_free_full(devices, gst_object_unref);
    return result;
}

} // namespace zelvo
