#include "platform/devices/CaptureSession.h"

#include "platform/core/DispatchTimer.h"
#include "platform/core/Handoff.h"
#include "platform/core/HostClock.h"
#include "platform/core/SerialQueue.h"
#include "platform/devices/CaptureSources.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/GstStateChange.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

// The sample's buffer, with its picture's layout read from its caps into info; none when either is missing.
GstBuffer* videoBuffer(GstSample* sample, GstVideoInfo& info) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    return caps != nullptr && buffer != nullptr && gst_video_info_from_caps(&info, caps) ? buffer : nullptr;
}

// The sample's picture as a pixel buffer over GStreamer's memory, which stays mapped while the buffer lives.
PixelBufferRef wrapSample(GstSample* sample, PixelFormat format) {
    GstVideoInfo info;
    GstBuffer* buffer = videoBuffer(sample, info);
    if (buffer == nullptr) {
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

// Keeps the renegotiation that a branch asks for (the preview's new size) behind `element`: the camera's
// format never follows what the preview shows, and PipeWire's source would reconnect its stream each time.
void keepReconfigureBehind(GstElement* element) {
    GstPad* pad = gst_element_get_static_pad(element, "src");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_RECONFIGURE ? GST_PAD_PROBE_DROP
                                                                                         : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_object_unref(pad);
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

// The raw formats the preview takes from a camera as they come: every one converts to BGRA in one pass.
constexpr const char* kPreviewCaps = "video/x-raw,format={NV12,I420,YUY2,UYVY,BGRx,BGRA}";

std::optional<AVPixelFormat> scalerFormat(GstVideoFormat format) {
    switch (format) {
    case GST_VIDEO_FORMAT_NV12:
        return AV_PIX_FMT_NV12;
    case GST_VIDEO_FORMAT_I420:
        return AV_PIX_FMT_YUV420P;
    case GST_VIDEO_FORMAT_YUY2:
        return AV_PIX_FMT_YUYV422;
    case GST_VIDEO_FORMAT_UYVY:
        return AV_PIX_FMT_UYVY422;
    case GST_VIDEO_FORMAT_BGRx:
        return AV_PIX_FMT_BGR0;
    case GST_VIDEO_FORMAT_BGRA:
        return AV_PIX_FMT_BGRA;
    default:
        return std::nullopt;
    }
}

// One plane halved both ways, each sample the rounded mean of the 2 × 2 it covers: `samples` samples of
// `bytes` bytes (1: luma or a planar chroma plane; 2: NV12's interleaved chroma pairs) in each of `rows`
// output rows, from twice as many of each in the source.
void halvePlane(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int samples, int rows, int bytes) {
    const int outBytes = samples * bytes;
    for (int row = 0; row < rows; ++row) {
        const uint8_t* a = from + static_cast<std::ptrdiff_t>(2 * row) * fromStride;
        const uint8_t* b = a + fromStride;
        uint8_t* out = to + static_cast<std::ptrdiff_t>(row) * toStride;
        int x = 0;
#if defined(__SSE2__)
        // 16 output bytes from 32 of each source row: the two rows' bytes summed in 16 bits, then each
        // sample's horizontal neighbour added (the next byte, or the next pair's same component).
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i two = _mm_set1_epi16(2);
        const auto sums = [&](int at) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
            const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
            const __m128i even = _mm_add_epi16(_mm_and_si128(ra, low), _mm_and_si128(rb, low));
            const __m128i odd = _mm_add_epi16(_mm_srli_epi16(ra, 8), _mm_srli_epi16(rb, 8));
            return std::pair{even, odd};
        };
        if (bytes == 1) {
            for (; x + 16 <= outBytes; x += 16) {
                const auto [e0, o0] = sums(2 * x);
                const auto [e1, o1] = sums(2 * x + 16);
                const __m128i m0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(e0, o0), two), 2);
                const __m128i m1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(e1, o1), two), 2);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(m0, m1));
            }
        } else {
            // 16-bit lanes hold (first component, second component) of one pair: adjacent lanes are
            // the two pairs that make one output pair.
            const __m128i ones = _mm_set1_epi16(1);
            const __m128i two32 = _mm_set1_epi32(2);
            for (; x + 16 <= outBytes; x += 16) {
                const auto [e0, o0] = sums(2 * x);
                const auto [e1, o1] = sums(2 * x + 16);
                const auto mean = [&](__m128i s0, __m128i s1) {
                    const __m128i m0 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(s0, ones), two32), 2);
                    const __m128i m1 = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(s1, ones), two32), 2);
                    return _mm_packs_epi32(m0, m1);
                };
                const __m128i first = mean(e0, e1);
                const __m128i second = mean(o0, o1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                                 _mm_or_si128(first, _mm_slli_epi16(second, 8)));
            }
        }
#endif
        for (; x < outBytes; ++x) {
            const int sample = x / bytes;
            const int at = sample * 2 * bytes + x % bytes;
            out[x] = static_cast<uint8_t>((a[at] + a[at + bytes] + b[at] + b[at + bytes] + 2) >> 2);
        }
    }
}

// Crops a camera's picture to the proportions it is shown at, scales it to that size (its own size for
// an empty one) and converts it to BGRA, in one pass of libswscale: about half what GStreamer's crop,
// scaler and converter cost together. Runs on the preview's streaming thread.
class PreviewScaler {
public:
    PreviewScaler() = default;
    PreviewScaler(const PreviewScaler&) = delete;
    PreviewScaler& operator=(const PreviewScaler&) = delete;
    ~PreviewScaler() { sws_freeContext(context_); }

    // The sample's picture at the shown size; source is set to the camera's own size.
    PixelBufferRef convert(GstSample* sample, QSize shown, QSize& source) {
        GstVideoInfo info;
        GstBuffer* buffer = videoBuffer(sample, info);
        if (buffer == nullptr) {
            return nullptr;
        }
        const std::optional<AVPixelFormat> format = scalerFormat(GST_VIDEO_INFO_FORMAT(&info));
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        if (!format || width < 2 || height < 2) {
            return nullptr;
        }
        source = QSize(width, height);
        // Aspect fill: the largest centred part with the shown proportions, on even pixels so that the
        // colour planes stay aligned.
        const QSize out = shown.isEmpty() ? QSize(width, height) : shown;
        const double scale = std::max(static_cast<double>(out.width()) / width,
                                      static_cast<double>(out.height()) / height);
        int keptWidth = std::clamp(static_cast<int>(std::lround(out.width() / scale)), 1, width);
        int keptHeight = std::clamp(static_cast<int>(std::lround(out.height() / scale)), 1, height);
        // Shrinking to half or less, 4:2:0 pictures are halved first with a plain 2 × 2 mean, a few times
        // cheaper than libswscale's filter over the whole crop; the box filter after it gives the same
        // average over each output pixel. The crop then keeps a multiple of four pixels each way, so that
        // the halved picture's chroma stays aligned.
        const GstVideoFormat cameraFormat = GST_VIDEO_INFO_FORMAT(&info);
        const bool halve = (cameraFormat == GST_VIDEO_FORMAT_NV12 || cameraFormat == GST_VIDEO_FORMAT_I420) &&
                           (keptWidth & ~3) >= 2 * out.width() && (keptHeight & ~3) >= 2 * out.height();
        if (halve) {
            keptWidth &= ~3;
            keptHeight &= ~3;
        }
        const int left = ((width - keptWidth) / 2) & ~1;
        const int top = ((height - keptHeight) / 2) & ~1;
        const int scaledWidth = halve ? keptWidth / 2 : keptWidth;
        const int scaledHeight = halve ? keptHeight / 2 : keptHeight;

        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
            return nullptr;
        }
        PixelBufferRef result = PixelBuffer::allocate(out.width(), out.height(), PixelFormat::bgra);
        const bool yuv = GST_VIDEO_INFO_IS_YUV(&info);
        const int matrix = info.colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        const int fullRange = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ? 1 : 0;
        // A box filter: shrinking, it is as sharp as bilinear (which blurs over twice the source pixels) at
        // about two thirds of the cost; enlarging, it gives the same pixels as bilinear.
        SwsContext* context = sws_getCachedContext(context_, scaledWidth, scaledHeight, *format, out.width(),
                                                   out.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr,
                                                   nullptr);
        if (result && context != nullptr) {
            // Every frame: a context made anew for another size can come back at the same address.
            if (yuv) {
                sws_setColorspaceDetails(context, sws_getCoefficients(matrix), fullRange,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            }
            context_ = context;
            const uint8_t* planes[4] = {};
            int strides[4] = {};
            for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame) && plane < 3; ++plane) {
                const GstVideoFormatInfo* described = frame.info.finfo;
                // The crop's offset in this plane, in bytes; in the formats taken, the plane's first
                // component has the plane's own index.
                const int x = GST_VIDEO_SUB_SCALE(GST_VIDEO_FORMAT_INFO_W_SUB(described, plane), left) *
                              GST_VIDEO_FORMAT_INFO_PSTRIDE(described, plane);
                const int y = GST_VIDEO_SUB_SCALE(GST_VIDEO_FORMAT_INFO_H_SUB(described, plane), top);
                strides[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
                planes[plane] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)) +
                                static_cast<std::ptrdiff_t>(y) * strides[plane] + x;
            }
            if (halve) {
                // Luma, then NV12's one chroma plane of pairs or I420's two.
                const int lumaStride = (scaledWidth + 31) & ~31;
                const int chromaStride = (scaledWidth / 2 * (cameraFormat == GST_VIDEO_FORMAT_NV12 ? 2 : 1) + 31) & ~31;
                const int chromaPlanes = cameraFormat == GST_VIDEO_FORMAT_NV12 ? 1 : 2;
                halved_.resize(static_cast<size_t>(lumaStride) * scaledHeight +
                               static_cast<size_t>(chromaPlanes) * chromaStride * (scaledHeight / 2));
                uint8_t* into = halved_.data();
                halvePlane(planes[0], strides[0], into, lumaStride, scaledWidth, scaledHeight, 1);
                planes[0] = into;
                strides[0] = lumaStride;
                into += static_cast<std::ptrdiff_t>(lumaStride) * scaledHeight;
                for (int plane = 1; plane <= chromaPlanes; ++plane) {
                    halvePlane(planes[plane], strides[plane], into, chromaStride, scaledWidth / 2, scaledHeight / 2,
                               chromaPlanes == 1 ? 2 : 1);
                    planes[plane] = into;
                    strides[plane] = chromaStride;
                    into += static_cast<std::ptrdiff_t>(chromaStride) * (scaledHeight / 2);
                }
            }
            uint8_t* target[4] = {result->data(0), nullptr, nullptr, nullptr};
            const int targetStrides[4] = {result->stride(0), 0, 0, 0};
            sws_scale(context, planes, strides, 0, scaledHeight, target, targetStrides);
        } else {
            context_ = context;
            result = nullptr;
        }
        gst_video_frame_unmap(&frame);
        return result;
    }

private:
    SwsContext* context_ = nullptr;
    std::vector<uint8_t> halved_; // the crop halved, plane after plane
};

// What GStreamer's threads touch. It outlives every pipeline, also one given up on that still runs.
struct Feed {
    std::shared_ptr<PreviewSurface> preview = std::make_shared<PreviewSurface>();
    std::atomic<bool> mirrored{false};
    std::atomic<double> lastFrame{0};    // host clock: the last camera frame, or the start
    std::atomic<double> lastReport{-1e9}; // host clock: the last interruption reported
    // The owner wants pictures (or a device back): the watchdog reports while none arrive.
    std::atomic<bool> watching{false};

    std::mutex handlerMutex; // guards the three handlers
    CaptureSession::FrameHandler frames;
    CaptureSession::LevelHandler level;
    CaptureSession::InterruptionHandler interruption;

    void report() {
        const double now = HostClock::now();
        // One report a second at most: a device that is gone fails every restart again.
        double last = lastReport.load();
        if (now - last < 1.0 || !lastReport.compare_exchange_strong(last, now)) {
            return;
        }
        preview->setSignalLost(true);
        CaptureSession::InterruptionHandler handler;
        {
            std::lock_guard lock(handlerMutex);
            handler = interruption;
        }
        if (handler) {
            handler();
        }
    }
};

// One pipeline's way to the feed, cut when the pipeline is torn down or given up, so that whatever it
// still sends is ignored.
struct Tap {
    explicit Tap(std::shared_ptr<Feed> f) : feed(std::move(f)) {}
    std::shared_ptr<Feed> feed;
    std::atomic<bool> live{true};
    // Touched only on the preview's streaming thread.
    PreviewScaler previewScaler;
};

// GStreamer keeps one copy per callback owner and drops it when that owner is finalised.
gpointer tapData(const std::shared_ptr<Tap>& tap) {
    auto* data = new std::shared_ptr<Tap>(tap);
    handedOver(data);
    return data;
}

void dropTapData(gpointer data) {
    received(data);
    delete static_cast<std::shared_ptr<Tap>*>(data);
}

// The feed of a pipeline that is still the session's own; nullptr after it was cut.
Feed* liveFeed(gpointer data) {
    const Tap& tap = **static_cast<std::shared_ptr<Tap>*>(data);
    return tap.live ? tap.feed.get() : nullptr;
}

// Attempts given up on that may still be waiting before restarts slow down to one every retryPause s.
constexpr int maxWaiting = 2;
constexpr double retryPause = 8.0;
// How long the devices of a running session stay listed before a restart opens them.
constexpr double settlePause = 1.0;

} // namespace

struct CaptureSession::Impl {
    std::shared_ptr<Feed> feed = std::make_shared<Feed>();

    // Owner's thread only.
    GstElement* pipeline = nullptr;
    GstElement* valve = nullptr;
    std::shared_ptr<Tap> tap;
    bool hasVideo = false;
    bool hasAudio = false;
    bool running = false;
    bool attached = false;
    std::optional<CaptureDevice> camera;
    std::optional<CaptureDevice> mic;
    std::optional<CaptureDevice> unanswered;
    // Pipelines and sources given up on whose device still has not answered.
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);
    // The device was not listed at the last restart.
    bool absent = false;
    // A restart waits until settledAt (host clock) with the devices listed.
    bool settling = false;
    double settledAt = 0;
    double lastAttempt = -1e9; // host clock: the last restart that built the pipeline

    SerialQueue watchQueue{"zelvo.camera.vigilancia"};
    std::unique_ptr<DispatchTimer> watchdog;

    ~Impl() {
        watchdog.reset();
        watchQueue.sync([] {});
        teardown();
    }

    void forgetPipeline() {
        if (tap) {
            tap->live = false;
            tap.reset();
        }
        pipeline = nullptr;
        valve = nullptr;
        hasVideo = false;
        hasAudio = false;
        running = false;
    }

    // The device that holds up a change of the whole pipeline: the one whose part is still changing.
    std::optional<CaptureDevice> laggard() const {
        const auto changing = [this](const char* name) {
            GstElement* part = gst_bin_get_by_name(GST_BIN(pipeline), name);
            if (part == nullptr) {
                return false;
            }
            const bool pending = GST_STATE_PENDING(part) != GST_STATE_VOID_PENDING;
            gst_object_unref(part);
            return pending;
        };
        if (hasAudio && changing("microfono") && !(hasVideo && changing("camara"))) {
            return mic;
        }
        return hasVideo ? camera : mic;
    }

    // Leaves the pipeline to a helper after `who` did not answer; the watchdog goes on reporting, so the
    // owner keeps trying to bring the device back.
    void giveUp(std::optional<CaptureDevice> who) {
        unanswered = std::move(who);
        feed->preview->keepFrame();
        GstStateChange::letGo(pipeline, waiting);
        forgetPipeline();
        feed->watching = true;
        feed->lastFrame = HostClock::now();
        feed->report();
    }

    void teardown() {
        if (pipeline == nullptr) {
            return;
        }
        // Nothing of the pipeline outlives it: the picture on show becomes a copy of its own.
        feed->preview->keepFrame();
        feed->watching = false;
        if (tap) {
            tap->live = false;
        }
        if (GstStateChange::change(pipeline, GST_STATE_NULL) == GstStateChange::Outcome::timedOut) {
            unanswered = laggard();
            GstStateChange::letGo(pipeline, waiting);
        } else {
            gst_object_unref(pipeline);
        }
        forgetPipeline();
    }

    GstElement* open(const CaptureSources::Opened& source, const CaptureDevice& device) {
        if (source.timedOut) {
            unanswered = device;
            GstStateChange::letGo(source.element, waiting);
            return nullptr;
        }
        return source.element;
    }

    bool buildVideo(const CaptureDevice& device) {
        GstElement* source = open(CaptureSources::camera(device), device);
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
        // The preview is cropped, scaled and converted on the camera's own streaming thread, while the frame
        // is still in that core's cache, in whichever raw format the camera sends; nothing about its shown
        // size travels back to the camera.
        GstElement* previewFilter = capsFilter(kPreviewCaps);
        if (previewFilter != nullptr) {
            keepReconfigureBehind(previewFilter);
        }
        // Closed, the valve drops frames before they reach the queue, whose thread then sleeps.
        const bool built =
            addChain(GST_BIN(bin), {source, make("videoconvert"), tee}) &&
            addChain(GST_BIN(bin), {tee, previewFilter, previewSink}) &&
            addChain(GST_BIN(bin), {tee, frameValve, leakyQueue(), make("videoconvert"),
                                    capsFilter("video/x-raw,format=NV12"), frameSink});
        gst_object_unref(source);
        if (!built) {
            gst_element_set_state(bin, GST_STATE_NULL);
            gst_object_unref(gst_object_ref_sink(bin));
            return false;
        }
        GstAppSinkCallbacks previewCallbacks{};
        previewCallbacks.new_sample = &Impl::onPreviewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(previewSink), &previewCallbacks, tapData(tap), &dropTapData);
        GstAppSinkCallbacks frameCallbacks{};
        frameCallbacks.new_sample = &Impl::onFrameSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(frameSink), &frameCallbacks, tapData(tap), &dropTapData);
        gst_bin_add(GST_BIN(pipeline), bin);
        valve = frameValve;
        return true;
    }

    bool buildAudio(const CaptureDevice& device) {
        GstElement* source = open(CaptureSources::microphone(device), device);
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

    // A new pipeline for the devices; a stopped one, without the frame output.
    void build() {
        teardown();
        if ((!camera && !mic) || !CaptureSources::gstreamerReady()) {
            return;
        }
        pipeline = gst_pipeline_new("zelvo-camara");
        gst_object_ref_sink(pipeline);
        tap = std::make_shared<Tap>(feed);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        // The handler stays until the bus goes with its pipeline, also one given up on.
        gst_bus_set_sync_handler(bus, &Impl::onMessage, tapData(tap), &dropTapData);
        gst_object_unref(bus);
        hasVideo = camera && buildVideo(*camera);
        hasAudio = mic && buildAudio(*mic);
        if (!hasVideo && !hasAudio) {
            teardown();
        }
    }

    void start() {
        if (pipeline == nullptr || running) {
            return;
        }
        running = true;
        feed->lastFrame = HostClock::now();
        feed->watching = hasVideo;
        switch (GstStateChange::change(pipeline, GST_STATE_PLAYING)) {
        case GstStateChange::Outcome::done:
            unanswered.reset();
            break;
        case GstStateChange::Outcome::failed:
            feed->report();
            break;
        case GstStateChange::Outcome::timedOut:
            giveUp(laggard());
            break;
        }
    }

    void checkFrames() {
        if (feed->watching && HostClock::now() - feed->lastFrame.load() > frameTimeout) {
            feed->lastFrame = HostClock::now();
            feed->report();
        }
    }

    static GstFlowReturn onPreviewSample(GstAppSink* sink, gpointer data) {
        const CallbackUse use(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        Feed* feed = liveFeed(data);
        if (sample == nullptr || feed == nullptr) {
            if (sample != nullptr) {
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        }
        feed->lastFrame = HostClock::now();
        Tap& tap = **static_cast<std::shared_ptr<Tap>*>(data);
        QSize source;
        if (PixelBufferRef picture = tap.previewScaler.convert(sample, feed->preview->shownSize(), source)) {
            feed->preview->setFrame(std::move(picture), source);
        }
        feed->preview->setSignalLost(false);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    static GstFlowReturn onFrameSample(GstAppSink* sink, gpointer data) {
        const CallbackUse use(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        Feed* feed = liveFeed(data);
        PixelBufferRef frame = feed != nullptr ? wrapSample(sample, PixelFormat::nv12) : nullptr;
        gst_sample_unref(sample);
        if (!frame) {
            return GST_FLOW_OK;
        }
        if (feed->mirrored) {
            frame = mirroredCopy(*frame);
        }
        FrameHandler handler;
        {
            std::lock_guard lock(feed->handlerMutex);
            handler = feed->frames;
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
        const CallbackUse use(data);
        Feed* feed = liveFeed(data);
        switch (feed != nullptr ? GST_MESSAGE_TYPE(message) : GST_MESSAGE_UNKNOWN) {
        case GST_MESSAGE_ELEMENT: {
            const GstStructure* structure = gst_message_get_structure(message);
            if (structure != nullptr && gst_structure_has_name(structure, "level")) {
                LevelHandler handler;
                {
                    std::lock_guard lock(feed->handlerMutex);
                    handler = feed->level;
                }
                if (handler) {
                    handler(averagePower(structure));
                }
            }
            break;
        }
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_DEVICE_REMOVED:
            feed->report();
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
    impl_->feed->watching = false;
    impl_->attached = false;
    impl_->camera = camera;
    impl_->mic = mic;
    impl_->unanswered.reset();
    impl_->settling = false;
    // New devices get fresh chances, whatever still waits for the old ones.
    impl_->waiting = std::make_shared<std::atomic<int>>(0);
    impl_->build();
    impl_->feed->preview->setFrame(nullptr);
    impl_->feed->preview->setSignalLost(false);
}

bool CaptureSession::hasVideoInput() const {
    return impl_->hasVideo;
}

bool CaptureSession::hasAudioInput() const {
    return impl_->hasAudio;
}

void CaptureSession::startRunning() {
    impl_->start();
}

void CaptureSession::stopRunning() {
    if (impl_->pipeline == nullptr || !impl_->running) {
        // A session given up on stops asking for its device back.
        impl_->feed->watching = false;
        return;
    }
    impl_->feed->watching = false;
    impl_->running = false;
    if (GstStateChange::change(impl_->pipeline, GST_STATE_NULL) == GstStateChange::Outcome::timedOut) {
        impl_->unanswered = impl_->laggard();
        GstStateChange::letGo(impl_->pipeline, impl_->waiting);
        impl_->forgetPipeline();
    }
}

bool CaptureSession::isRunning() const {
    return impl_->running;
}

bool CaptureSession::restart() {
    // A device that went away is waited for: PipeWire would wait for good for a node that is not there.
    const auto provider = DeviceDiscovery::provider();
    const auto listed = [](const std::vector<CaptureDevice>& devices, const std::optional<CaptureDevice>& device) {
        return !device || std::any_of(devices.begin(), devices.end(),
                                      [&](const CaptureDevice& d) { return d.uniqueID == device->uniqueID; });
    };
    if (!impl_->camera && !impl_->mic) {
        return false;
    }
    if (!listed(provider->cameras(), impl_->camera) || (impl_->mic && !listed(provider->microphones(), impl_->mic))) {
        impl_->absent = true;
        impl_->settling = false;
        return false;
    }
    // A PipeWire camera linked in its first moments can be left serving no one, and a camera that came back
    // under the same name between two reports is such a new one: while the owner waits for pictures, the
    // devices stay listed for settlePause before they are opened. The watchdog reports again then.
    // A pause that frames ended, or that nobody came back for, is not reused.
    const double now = HostClock::now();
    const bool settling = impl_->settling && now < impl_->settledAt + frameTimeout;
    if (impl_->feed->watching && !settling) {
        impl_->settling = true;
        impl_->settledAt = now + settlePause;
        impl_->feed->lastFrame = impl_->settledAt - frameTimeout;
        return false;
    }
    if (settling && now < impl_->settledAt) {
        return false;
    }
    impl_->settling = false;
    // Attempts given up on may wait for good for a node that vanished under them: past a few, one more
    // only now and then, except for a device that went away and came back.
    if (std::exchange(impl_->absent, false)) {
        impl_->waiting = std::make_shared<std::atomic<int>>(0);
    }
    if (*impl_->waiting >= maxWaiting && now - impl_->lastAttempt < retryPause) {
        return false;
    }
    impl_->lastAttempt = now;
    // Running, or given up on while it ran: the owner still wants pictures.
    const bool run = impl_->running || (impl_->pipeline == nullptr && impl_->feed->watching);
    const bool attach = impl_->attached;
    impl_->unanswered.reset();
    impl_->build();
    if (attach && impl_->valve != nullptr) {
        g_object_set(impl_->valve, "drop", FALSE, nullptr);
    }
    if (run) {
        impl_->start();
        if (impl_->pipeline == nullptr) {
            // A device that could not be opened yet is asked for again at the watchdog's next report.
            impl_->feed->lastFrame = HostClock::now();
            impl_->feed->watching = true;
        }
    }
    return true;
}

const std::optional<CaptureDevice>& CaptureSession::unansweredDevice() const {
    return impl_->unanswered;
}

const std::optional<CaptureDevice>& CaptureSession::camera() const {
    return impl_->camera;
}

const std::optional<CaptureDevice>& CaptureSession::microphone() const {
    return impl_->mic;
}

bool CaptureSession::attachFrameOutput(bool mirrored) {
    if (impl_->valve == nullptr) {
        return false;
    }
    impl_->feed->mirrored = mirrored;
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
    std::lock_guard lock(impl_->feed->handlerMutex);
    impl_->feed->frames = std::move(handler);
}

void CaptureSession::setLevelHandler(LevelHandler handler) {
    std::lock_guard lock(impl_->feed->handlerMutex);
    impl_->feed->level = std::move(handler);
}

void CaptureSession::setInterruptionHandler(InterruptionHandler handler) {
    std::lock_guard lock(impl_->feed->handlerMutex);
    impl_->feed->interruption = std::move(handler);
}

const std::shared_ptr<PreviewSurface>& CaptureSession::preview() const {
    return impl_->feed->preview;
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
