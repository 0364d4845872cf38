#include "platform/devices/GstCameraMonitor.h"

#include "platform/core/HostClock.h"
#include "platform/devices/CaptureSources.h"

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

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

std::vector<CaptureDevice> list(GstDeviceMonitor* monitor) {
    std::vector<CaptureDevice> result;
    GList* devices = gst_device_monitor_get_devices(monitor);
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

// One device monitor for the whole program, started on first use and never stopped: stopping GStreamer's
// PipeWire device provider after one of its cameras went away frees memory twice (PipeWire 0.3.65) and
// corrupts the heap. Each GstCameraMonitor adds its callback here and removes it when it goes. Used from
// any thread; the callbacks run on GStreamer's threads.
class SharedDeviceMonitor {
public:
    // Kept for the life of the process, deliberately never destroyed.
    static SharedDeviceMonitor& instance() {
        static SharedDeviceMonitor* const shared = made_ = new SharedDeviceMonitor();
        return *shared;
    }

    // The instance, when something has made it.
    static SharedDeviceMonitor* made() { return made_; }

    // Returns once the monitor has started (or GStreamer failed to); any thread but the monitor's.
    void waitStarted() {
        std::unique_lock lock(startMutex_);
        startDoneChanged_.wait(lock, [this] { return startDone_; });
    }

    // None until waitStarted() has returned, or when GStreamer could not start.
    GstDeviceMonitor* monitor() const { return monitor_; }

    // A device provider tells its devices' coming and going to the monitor that added it last (GStreamer
    // 1.22), and each monitor that starts takes over every provider it uses. A fresh monitor takes them
    // back; the old one is kept, never stopped.
    void takeOver() {
        waitStarted();
        if (monitor_.load() != nullptr) {
            monitor_ = started(this);
        }
    }

    int add(std::function<void()> changed) {
        std::lock_guard lock(mutex_);
        listeners_.emplace(++lastId_, std::move(changed));
        return lastId_;
    }

    // Once this returns, the callback is not running and never runs again.
    void remove(int id) {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }

    double listedFor(const QString& uniqueID) {
        waitStarted();
        std::lock_guard lock(arrivalMutex_);
        const auto arrival = arrivals_.find(uniqueID);
        return arrival == arrivals_.end() ? settled : HostClock::now() - arrival->second.at;
    }

    // The provider lists a device a moment before its coming reaches the bus: a listed device without a
    // stamp has just come, and keeps this stamp when that message follows.
    void noteListed(const std::vector<CaptureDevice>& devices) {
        std::lock_guard lock(arrivalMutex_);
        if (!started_) {
            return;
        }
        for (const CaptureDevice& device : devices) {
            if (!arrivals_.contains(device.uniqueID)) {
                arrivals_[device.uniqueID] = Arrival{HostClock::now(), true};
            }
        }
    }

private:
    // GStreamer's start (its plugin registry) and the providers' first probe take most of a second: they run on
    // a thread of their own, so that the launch does not wait for them; the first listing does.
    SharedDeviceMonitor() {
        std::thread([this] { start(); }).detach();
    }

    void start() {
        GstDeviceMonitor* monitor = CaptureSources::gstreamerReady() ? started(this) : nullptr;
        const std::vector<CaptureDevice> present = monitor != nullptr ? list(monitor) : std::vector<CaptureDevice>{};
        {
            std::lock_guard lock(arrivalMutex_);
            for (const CaptureDevice& device : present) {
                arrivals_[device.uniqueID] = Arrival{HostClock::now() - settled, false};
            }
            started_ = monitor != nullptr;
        }
        monitor_ = monitor;
        std::lock_guard lock(startMutex_);
        startDone_ = true;
        startDoneChanged_.notify_all();
    }

    static GstDeviceMonitor* started(SharedDeviceMonitor* self) {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        GstBus* bus = gst_device_monitor_get_bus(monitor);
        gst_bus_set_sync_handler(bus, &SharedDeviceMonitor::onMessage, self, nullptr);
        gst_object_unref(bus);
        // Without a running monitor every listing probes the providers afresh, and nothing reports changes.
        gst_device_monitor_start(monitor);
        return monitor;
    }

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<SharedDeviceMonitor*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
            self->noteComing(message);
            [[fallthrough]];
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED: {
            std::lock_guard lock(self->mutex_);
            for (const auto& [id, changed] : self->listeners_) {
                changed();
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

    // Stamps the time a device comes. Only devices that come while the monitor runs are stamped: those
    // announced while it starts were there before the program looked. A stamp stays when its device goes:
    // a camera plugged in again keeps its id, and the old one's going can be told after the new one came.
    void noteComing(GstMessage* message) {
        GstDevice* device = nullptr;
        gst_message_parse_device_added(message, &device);
        if (device == nullptr) {
            return;
        }
        gchar* displayName = gst_device_get_display_name(device);
        const QString id = uniqueIDOf(device, displayName != nullptr ? QString::fromUtf8(displayName) : QString());
        g_free(displayName);
        gst_object_unref(device);
        std::lock_guard lock(arrivalMutex_);
        if (!started_) {
            return;
        }
        Arrival& arrival = arrivals_[id];
        if (arrival.fromListing) {
            arrival.fromListing = false;
        } else {
            arrival.at = HostClock::now();
        }
    }

    static inline std::atomic<SharedDeviceMonitor*> made_{nullptr};
    std::atomic<GstDeviceMonitor*> monitor_{nullptr};
    std::mutex startMutex_;
    std::condition_variable startDoneChanged_;
    bool startDone_ = false;
    std::mutex arrivalMutex_; // guards the two below against the monitor's threads
    bool started_ = false;
    struct Arrival {
        double at = 0; // host clock
        bool fromListing = false; // stamped by a listing before its coming was told
    };
    static constexpr double settled = 86400.0;
    std::map<QString, Arrival> arrivals_; // by device id
    std::mutex mutex_; // guards the listeners against the monitor's threads
    std::map<int, std::function<void()>> listeners_;
    int lastId_ = 0;
};

} // namespace

struct GstCameraMonitor::Impl {
    int listener = 0;
};

GstCameraMonitor::GstCameraMonitor(std::function<void()> changed) : impl_(std::make_unique<Impl>()) {
    impl_->listener = SharedDeviceMonitor::instance().add(std::move(changed));
}

GstCameraMonitor::~GstCameraMonitor() { SharedDeviceMonitor::instance().remove(impl_->listener); }

void GstCameraMonitor::takeBackDeviceNews() {
    if (SharedDeviceMonitor* shared = SharedDeviceMonitor::made()) {
        shared->takeOver();
    }
}

double GstCameraMonitor::listedFor(const QString& uniqueID) {
    return SharedDeviceMonitor::instance().listedFor(uniqueID);
}

std::vector<CaptureDevice> GstCameraMonitor::cameras() {
    SharedDeviceMonitor& shared = SharedDeviceMonitor::instance();
    shared.waitStarted();
    if (shared.monitor() == nullptr) {
        return {};
    }
    std::vector<CaptureDevice> result = list(shared.monitor());
    shared.noteListed(result);
    return result;
}

} // namespace zelvo
