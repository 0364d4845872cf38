#include "platform/devices/CaptureSession.h"

#include "platform/core/DispatchTimer.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"
#include "platform/devices/CaptureSources.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace zelvo {

namespace {

// The sample's picture as a pixel buffer over GStreamer's memory, which stays mapped while the buffer lives.
PixelBufferRef wrapSample(GstSample* sample, PixelFormat format) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (caps == nullptr || buffer == nullptr || !gst_video_info_from_caps(&info, caps)) {
        return nullptr;
    }
    auto frame = std::make_unique<GstVideoFrame>();
    // The mapping holds its own reference to the buffer.
    if (!gst_video_frame_map(frame.get(), &info, buffer, GST_MAP_READ)) {
        return nullptr;
    }
    const int planes = format == PixelFormat::nv12 ? 2 : 1;
    std::array<uint8_t*, 2> data{};
    std::array<int, 2> strides{};
    for (int plane = 0; plane < planes; ++plane) {
        data[plane] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame.get(), plane));
        strides[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(frame.get(), plane);
    }
    GstVideoFrame* mapped = frame.release();
    PixelBufferRef result = PixelBuffer::wrap(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), format,
                                              data, strides, [mapped] {
                                                  gst_video_frame_unmap(mapped);
                                                  delete mapped;
                                              });
    if (result && format == PixelFormat::nv12) {
        PixelBufferAttachments attachments;
        attachments.colorSpace = ColorSpace::bt709;
        attachments.matrix = info.colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? YCbCrMatrix::bt709
                                                                                      : YCbCrMatrix::bt601;
        attachments.videoRange = info.colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255;
        result->setAttachments(attachments);
    }
    return result;
}

GstElement* make(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

GstElement* capsFilter(const char* caps) {
    GstElement* filter = make("capsfilter");
    GstCaps* parsed = gst_caps_from_string(caps);
    g_object_set(filter, "caps", parsed, nullptr);
    gst_caps_unref(parsed);
    return filter;
}

// A queue that holds one buffer and drops the older one when the branch behind it is busy.
GstElement* leakyQueue() {
    GstElement* queue = make("queue");
    g_object_set(queue, "leaky", 2, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64{0},
                 nullptr);
    return queue;
}

GstElement* latestOnlySink() {
    GstElement* sink = make("appsink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, "emit-signals", FALSE,
                 nullptr);
    return sink;
}

// Adds the elements to the bin and links them in order; false when one is missing or a link fails.
bool addChain(GstBin* bin, std::initializer_list<GstElement*> chain) {
    for (GstElement* element : chain) {
        if (element == nullptr) {
            for (GstElement* other : chain) {
                if (other != nullptr && GST_OBJECT_PARENT(other) == nullptr) {
                    gst_object_unref(gst_object_ref_sink(other));
                }
            }
            return false;
        }
    }
    for (GstElement* element : chain) {
        if (GST_OBJECT_PARENT(element) == nullptr) {
            gst_bin_add(bin, element);
        }
    }
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
        if (previous != nullptr && !gst_element_link(previous, element)) {
            return false;
        }
        previous = element;
    }
    return true;
}

} // namespace

struct CaptureSession::Impl {
    std::shared_ptr<PreviewSurface> preview = std::make_shared<PreviewSurface>();

    // Owner's thread only.
    GstElement* pipeline = nullptr;
    GstElement* valve = nullptr;
    bool hasVideo = false;
    bool hasAudio = false;
    bool running = false;
    bool attached = false;

    std::atomic<bool> mirrored{false};
    std::atomic<double> lastFrame{0};   // host clock: the last camera frame, or the start
    std::atomic<double> lastReport{-1e9}; // host clock: the last interruption reported
    std::atomic<bool> watching{false};

    std::mutex handlerMutex; // guards the three handlers
    FrameHandler frames;
    LevelHandler level;
    InterruptionHandler interruption;

    SerialQueue watchQueue{"zelvo.camera.vigilancia"};
    std::unique_ptr<DispatchTimer> watchdog;

    ~Impl() {
        watchdog.reset();
        watchQueue.sync([] {});
        teardown();
    }

    void teardown() {
        if (pipeline == nullptr) {
            return;
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        pipeline = nullptr;
        valve = nullptr;
        hasVideo = false;
        hasAudio = false;
        running = false;
        attached = false;
    }

    bool buildVideo(const CaptureDevice& device) {
        GstElement* source = CaptureSources::camera(device);
        if (source == nullptr) {
            return false;
        }
        GstElement* bin = gst_bin_new("camara");
        GstElement* tee = make("tee");
        GstElement* previewSink = latestOnlySink();
        GstElement* frameSink = latestOnlySink();
        GstElement* frameValve = make("valve");
        if (frameValve != nullptr) {
            g_object_set(frameValve, "drop", TRUE, nullptr);
        }
        const bool built =
            addChain(GST_BIN(bin), {source, make("videoconvert"), tee}) &&
            addChain(GST_BIN(bin), {tee, leakyQueue(), make("videoconvert"), capsFilter("video/x-raw,format=BGRA"),
                                    previewSink}) &&
            addChain(GST_BIN(bin), {tee, leakyQueue(), frameValve, make("videoconvert"),
                                    capsFilter("video/x-raw,format=NV12"), frameSink});
        gst_object_unref(source);
        if (!built) {
            gst_element_set_state(bin, GST_STATE_NULL);
            gst_object_unref(gst_object_ref_sink(bin));
            return false;
        }
        GstAppSinkCallbacks previewCallbacks{};
        previewCallbacks.new_sample = &Impl::onPreviewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(previewSink), &previewCallbacks, this, nullptr);
        GstAppSinkCallbacks frameCallbacks{};
        frameCallbacks.new_sample = &Impl::onFrameSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(frameSink), &frameCallbacks, this, nullptr);
        gst_bin_add(GST_BIN(pipeline), bin);
        valve = frameValve;
        return true;
    }

    bool buildAudio(const CaptureDevice& device) {
        GstElement* source = CaptureSources::microphone(device);
        if (source == nullptr) {
            return false;
        }
        GstElement* bin = gst_bin_new("microfono");
        GstElement* meter = make("level");
        if (meter != nullptr) {
            g_object_set(meter, "interval", guint64{50'000'000}, "post-messages", TRUE, nullptr);
        }
        GstElement* sink = make("fakesink");
        if (sink != nullptr) {
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        }
        const bool built = addChain(GST_BIN(bin), {source, make("audioconvert"), meter, sink});
        gst_object_unref(source);
        if (!built) {
            gst_element_set_state(bin, GST_STATE_NULL);
            gst_object_unref(gst_object_ref_sink(bin));
            return false;
        }
        gst_bin_add(GST_BIN(pipeline), bin);
        return true;
    }

    void report() {
        const double now = HostClock::now();
        // One report a second at most: a device that is gone fails every restart again.
        double last = lastReport.load();
        if (now - last < 1.0 || !lastReport.compare_exchange_strong(last, now)) {
            return;
        }
        InterruptionHandler handler;
        {
            std::lock_guard lock(handlerMutex);
            handler = interruption;
        }
        if (handler) {
            handler();
        }
    }

    void checkFrames() {
        if (watching && HostClock::now() - lastFrame.load() > frameTimeout) {
            lastFrame = HostClock::now();
            report();
        }
    }

    static GstFlowReturn onPreviewSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        self->lastFrame = HostClock::now();
        self->preview->setFrame(wrapSample(sample, PixelFormat::bgra));
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    static GstFlowReturn onFrameSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        PixelBufferRef frame = wrapSample(sample, PixelFormat::nv12);
        gst_sample_unref(sample);
        if (frame && self->mirrored) {
            frame = mirroredCopy(*frame);
        }
        FrameHandler handler;
        {
            std::lock_guard lock(self->handlerMutex);
            handler = self->frames;
        }
        // The branch's queue drops what comes in while the handler works.
        if (frame && handler) {
            handler(std::move(frame));
        }
        return GST_FLOW_OK;
    }

    static double averagePower(const GstStructure* structure) {
        double power = -160;
        const GValue* rms = gst_structure_get_value(structure, "rms");
        if (rms == nullptr) {
            return power;
        }
        // The level element reports its channels as a GValueArray, whatever GLib thinks of that type.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (G_VALUE_HOLDS(rms, g_value_array_get_type())) {
            const auto* channels = static_cast<const GValueArray*>(g_value_get_boxed(rms));
            if (channels != nullptr && channels->n_values > 0 && G_VALUE_HOLDS_DOUBLE(&channels->values[0])) {
                power = g_value_get_double(&channels->values[0]);
            }
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        return power;
    }

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* structure = gst_message_get_structure(message);
            if (structure != nullptr && gst_structure_has_name(structure, "level")) {
                LevelHandler handler;
                {
                    std::lock_guard lock(self->handlerMutex);
                    handler = self->level;
                }
                if (handler) {
                    handler(averagePower(structure));
                }
            }
            break;
        }
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_DEVICE_REMOVED:
            self->report();
            break;
        default:
            break;
        }
        // Nobody runs a main loop on this bus: every message ends here.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

CaptureSession::CaptureSession() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl_->watchdog = DispatchTimer::start(impl_->watchQueue, 0.5, [impl] { impl->checkFrames(); });
}

CaptureSession::~CaptureSession() = default;

void CaptureSession::setInputs(const std::optional<CaptureDevice>& camera, const std::optional<CaptureDevice>& mic) {
    impl_->watching = false;
    impl_->teardown();
    impl_->preview->setFrame(nullptr);
    if ((!camera && !mic) || !CaptureSources::gstreamerReady()) {
        return;
    }
    impl_->pipeline = gst_pipeline_new("zelvo-camara");
    gst_object_ref_sink(impl_->pipeline);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(impl_->pipeline));
    gst_bus_set_sync_handler(bus, &Impl::onMessage, impl_.get(), nullptr);
    gst_object_unref(bus);
    impl_->hasVideo = camera && impl_->buildVideo(*camera);
    impl_->hasAudio = mic && impl_->buildAudio(*mic);
    if (!impl_->hasVideo && !impl_->hasAudio) {
        impl_->teardown();
    }
}

bool CaptureSession::hasVideoInput() const {
    return impl_->hasVideo;
}

bool CaptureSession::hasAudioInput() const {
    return impl_->hasAudio;
}

void CaptureSession::startRunning() {
    if (impl_->pipeline == nullptr || impl_->running) {
        return;
    }
    impl_->running = true;
    impl_->lastFrame = HostClock::now();
    impl_->watching = impl_->hasVideo;
    if (gst_element_set_state(impl_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        impl_->report();
    }
}

void CaptureSession::stopRunning() {
    if (impl_->pipeline == nullptr || !impl_->running) {
        return;
    }
    impl_->watching = false;
    impl_->running = false;
    gst_element_set_state(impl_->pipeline, GST_STATE_NULL);
}

bool CaptureSession::isRunning() const {
    return impl_->running;
}

bool CaptureSession::attachFrameOutput(bool mirrored) {
    if (impl_->valve == nullptr) {
        return false;
    }
    impl_->mirrored = mirrored;
    impl_->attached = true;
    g_object_set(impl_->valve, "drop", FALSE, nullptr);
    return true;
}

void CaptureSession::detachFrameOutput() {
    if (impl_->valve != nullptr) {
        g_object_set(impl_->valve, "drop", TRUE, nullptr);
    }
    impl_->attached = false;
}

bool CaptureSession::frameOutputAttached() const {
    return impl_->attached;
}

void CaptureSession::setFrameHandler(FrameHandler handler) {
    std::lock_guard lock(impl_->handlerMutex);
    impl_->frames = std::move(handler);
}

void CaptureSession::setLevelHandler(LevelHandler handler) {
    std::lock_guard lock(impl_->handlerMutex);
    impl_->level = std::move(handler);
}

void CaptureSession::setInterruptionHandler(InterruptionHandler handler) {
    std::lock_guard lock(impl_->handlerMutex);
    impl_->interruption = std::move(handler);
}

const std::shared_ptr<PreviewSurface>& CaptureSession::preview() const {
    return impl_->preview;
}

bool CaptureSession::prepare() {
    CaptureSources::preload();
    return CaptureSources::gstreamerReady();
}

void CaptureSession::setSyntheticMicrophoneVolume(double volume) {
    CaptureSources::setSyntheticVolume(volume);
}

PixelBufferRef mirroredCopy(const PixelBuffer& frame) {
    PixelBufferRef copy = PixelBuffer::allocate(frame.width(), frame.height(), frame.format());
    if (!copy) {
        return nullptr;
    }
    copy->setAttachments(frame.attachments());
    // Samples of 4 bytes (BGRA pixels), 1 byte (luma) or 2 bytes (chroma pairs) swap ends within each row.
    const auto flipPlane = [&](int plane, int bytesPerSample) {
        const int samples = frame.planeWidth(plane);
        for (int row = 0; row < frame.planeHeight(plane); ++row) {
            const uint8_t* from = frame.data(plane) + static_cast<std::ptrdiff_t>(row) * frame.stride(plane);
            uint8_t* to = copy->data(plane) + static_cast<std::ptrdiff_t>(row) * copy->stride(plane);
            for (int x = 0; x < samples; ++x) {
                std::memcpy(to + static_cast<std::ptrdiff_t>(samples - 1 - x) * bytesPerSample,
                            from + static_cast<std::ptrdiff_t>(x) * bytesPerSample, bytesPerSample);
            }
        }
    };
    if (frame.format() == PixelFormat::nv12) {
        flipPlane(0, 1);
        flipPlane(1, 2);
    } else {
        flipPlane(0, 4);
    }
    return copy;
}

} // namespace zelvo
