#pragma once

#include "platform/core/MediaTime.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/ImageContext.h"
#include "platform/image/ImageView.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "presenter/NameTag.h"

#include <QColor>
#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// The frame compositor of one recording: zoom and region, spotlight, pointer bubble, the bubble
// windows and the presenter column, drawn into each captured screen frame.
//
// Threads: setOverlay runs on the capture's overlay queue, setCameraFrame on the camera's frame
// callback, step/render/needsProcessing/isAnimating/isPaused/animation on the screen-frame queue,
// every other member on the main thread. `lock_` guards only what those threads set; the animated
// state and the render caches belong to the screen-frame queue and are not locked. The lock is never
// held across image work, and no locked section calls another.
//
// Positions (pointer, anchor, centre, region, spotlight) are normalised to the captured display,
// x from the left, y from the bottom; bubble rectangles are global points.
class ZoomProcessor {
public:
    // One composited window.
    struct BubbleInfo {
        Rect rect;                 // the visible shape, global points
        bool circle = true;        // an ellipse filling rect; false: a rounded rectangle
        double corner = 0;         // corner radius as a fraction of rect's shorter side
        std::optional<Rect> label; // the name tag under the bubble, global points
        Rect window;               // the whole window frame, global points
        int64_t key = 0;           // overlay stream: 0 camera bubble, 1 second camera, 2 phone

        BubbleInfo(Rect rect, bool circle, double corner, std::optional<Rect> label = std::nullopt,
                   Rect window = Rect(), int64_t key = 0)
            : rect(rect), circle(circle), corner(corner), label(label), window(window), key(key) {}
    };

    // What the main thread and the capture queues set, as a copy.
    struct Controls {
        bool enabled = false;
        double level = 2.0;
        Point mouse{0.5, 0.5};
        Rect screenFrame{0, 0, 1, 1};
        std::optional<Rect> region;
        bool follow = true;
        Point anchor{0.5, 0.5};
        bool spotlight = false;
        std::optional<double> bubbleStart;
        bool columnOn = false;
        bool columnLeft = true;
        bool paused = false;
    };

    // The animated values, as of the latest step.
    struct Animation {
        double scale = 1.0;
        Point center{0.5, 0.5};
        Point centerTarget{0.5, 0.5};
        Point spot{0.5, 0.5};
        double spotAlpha = 0.0;
        Point ringPos{0.5, 0.5};
        double colT = 0.0;
        double zoomTarget = 1.0;
        std::optional<std::pair<Point, double>> zoomFrom; // view origin and side when the transition began
        std::optional<Point> zoomFixed;
    };

    ZoomProcessor();
    ~ZoomProcessor();
    ZoomProcessor(const ZoomProcessor&) = delete;
    ZoomProcessor& operator=(const ZoomProcessor&) = delete;

    void configure(const Rect& screenFrame);
    void setEnabled(bool on);
    void setLevel(double level);
    void setSpotlight(bool on);
    void setColumn(bool on, bool left);
    void setCameraFrame(PixelBufferRef frame);
    void setOverlay(int64_t key, PixelBufferRef frame);
    void setPaused(bool paused);
    bool isPaused() const;
    void setNameTag(std::optional<NameTag::Text> tag);
    // t in host-clock seconds; a new call restarts the bubble.
    void showBubble(double t, std::vector<QColor> colors);
    void focus(Point center, double level);
    void setFollow(bool on);
    bool isEnabled() const;
    void setRegion(std::optional<Rect> region);
    // mouse in global points.
    void update(Point mouse, std::vector<BubbleInfo> bubbles);
    Controls controls() const;

    // Whether a captured frame must be composited at all.
    bool needsProcessing() const;
    // Whether the picture goes on changing without new screen frames.
    bool isAnimating() const;
    // Advances the animations to host-clock time t (seconds).
    void step(double t);
    const Animation& animation() const { return anim_; }

    // The composited frame at that time, or nothing when there is nothing to composite (the caller
    // writes the captured frame as it is) or no output buffer can be had. The frame's pixels must not
    // change while the caller holds it: the same buffer rendered again is taken as the same picture.
    std::optional<SampleBuffer> render(const PixelBufferRef& frame, MediaTime time, MediaTime duration);
    // A captured frame went out as it is, without render: the last picture rendered from is let go,
    // so that the capture can paint into it again.
    void passedThrough() { lastSource_.reset(); }
    // The buffer unchanged in a sample buffer with that timing.
    static std::optional<SampleBuffer> sample(const PixelBufferRef& frame, MediaTime time, MediaTime duration);

    // The pointer bubble's radius and the side of its square bitmap, in pixels, on a picture
    // `height` pixels high.
    static std::pair<double, int> bubbleMetrics(double height);

    // Render caches, for the screen-frame queue.
    std::size_t maskCacheCount() const { return maskCache_.size(); }
    const PixelBufferPool* pool() const { return pool_.get(); }

private:
    // Zoom target of the given controls.
    static double zoomTarget(bool enabled, double level, const std::optional<Rect>& region);
    bool hasOverlays() const;
    bool bubbleVisible(const std::optional<double>& start) const;
    const QImage* mask(const Rect& pixels, bool circle, double corner);
    ConstImageView convertBand(const PixelBuffer& frame, int bottom, int top, int left, int right);

    mutable std::mutex lock_;
    bool enabled_ = false;
    double level_ = 2.0;
    Point mouse_{0.5, 0.5};
    Rect screenFrame_{0, 0, 1, 1};
    std::vector<BubbleInfo> bubbles_;
    std::optional<Rect> region_;
    bool follow_ = true;
    Point anchor_{0.5, 0.5};
    bool spotlight_ = false;
    std::optional<double> bubbleStart_;
    std::vector<QColor> bubbleColors_;
    bool columnOn_ = false;
    bool columnLeft_ = true;
    PixelBufferRef cameraFrame_;
    std::optional<NameTag::Text> nameTag_;
    std::map<int64_t, PixelBufferRef> overlays_;
    bool paused_ = false;

    // Screen-frame queue only.
    Animation anim_;
    std::optional<double> lastStep_;
    std::optional<std::pair<std::string, QImage>> nameCache_;
    std::unique_ptr<ImageContext> ci_;
    std::vector<std::unique_ptr<ImageContext>> layerContexts_; // one per resampled layer beyond the zoom
    std::unique_ptr<PixelBufferPool> pool_;
    Size poolSize_;
    PixelFormat poolFormat_ = PixelFormat::bgra;
    std::map<std::string, QImage> maskCache_;
    QImage bubbleBitmap_;
    // NV12 frames are composed in BGRA: the captured picture, the composed one, the camera's.
    PixelBufferRef planarSource_; // a whole NV12 capture converted, on large pages
    // Or only the capture rows the zoom reads for the strip being drawn: memory rows
    // [bandFirst_, bandEnd_) of the picture, kept from one strip to the next.
    QImage band_;
    int bandFirst_ = 0;
    int bandEnd_ = 0;
    QImage planarOutput_;
    QImage cameraPixels_;
    // What each buffer of the pool holds from the last render into it: which source picture (its turn)
    // and, for a screen shown as it is, the strips that are that picture's rows untouched. A camera
    // bubble over a still screen is composed again at every camera frame from the same picture, and
    // only the strips it covers need drawing; the rest of a reused buffer already holds them.
    struct OutputContents {
        uint64_t sourceTurn = 0;
        std::vector<bool> untouchedStrips;
    };
    std::map<const uint8_t*, OutputContents> outputContents_;
    // The last picture rendered from, held so that the capture cannot paint a new one into it while
    // buffers still count on its rows; sourceTurn_ counts the pictures.
    PixelBufferRef lastSource_;
    uint64_t sourceTurn_ = 0;
};

} // namespace zelvo
