#include "recording/ZoomProcessor.h"

#include "platform/core/HostClock.h"
#include "platform/image/ImageKernels.h"
#include "platform/image/ShapeMask.h"
#include "platform/image/Views.h"
#include "presenter/PointerBubble.h"
#include "settings/GPU.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace zelvo {

namespace {

constexpr double minLevel = 1.05;
constexpr double maxLevel = 6.0;
constexpr std::size_t maskCacheLimit = 8; // emptied when a ninth would join a full cache

// Spotlight: radii as fractions of the frame height, and the brightness kept outside at full strength.
constexpr double spotInner = 0.17;
constexpr double spotOuterFactor = 1.45;
constexpr double spotDimming = 0.78;

// Rows drawn at a time: a strip that stays in the cache between the passes over it.
constexpr int stripBytes = 256 * 1024;

constexpr Rgb columnBackground{0.04, 0.11, 0.09};
constexpr Rgb columnPlaceholder{0.12, 0.66, 0.44};

double clampLevel(double level) { return std::max(std::min(level, maxLevel), minLevel); }

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double approach(double value, double goal, double rate, double dt) {
    return value + (goal - value) * std::min(rate * dt, 1.0);
}

std::string maskKey(const Rect& p, bool circle, double corner) {
    return Rect(p).toString() + "|" + (circle ? "true" : "false") + "|" + std::to_string(corner);
}

// `rows` memory rows of two NV12 pictures of one size, from `first` (both even), luma and chroma.
void copyNv12Rows(const PixelBuffer& from, PixelBuffer& to, int first, int rows) {
    for (int plane = 0; plane < 2; ++plane) {
        const int start = plane == 0 ? first : first / 2;
        const int count = plane == 0 ? rows : rows / 2;
        // A row of either plane is `width` bytes: luma, or the interleaved chroma pairs.
        const auto bytes = static_cast<std::size_t>(to.width());
        for (int row = start; row < start + count; ++row) {
            std::memcpy(to.data(plane) + static_cast<std::ptrdiff_t>(row) * to.stride(plane),
                        from.data(plane) + static_cast<std::ptrdiff_t>(row) * from.stride(plane), bytes);
        }
    }
}

} // namespace

ZoomProcessor::ZoomProcessor() : ci_(GPU::context()) {}

ZoomProcessor::~ZoomProcessor() = default;

void ZoomProcessor::configure(const Rect& screenFrame) {
    std::lock_guard guard(lock_);
    screenFrame_ = screenFrame;
}

void ZoomProcessor::setEnabled(bool on) {
    std::lock_guard guard(lock_);
    if (on && !enabled_) {
        anchor_ = mouse_;
    }
    enabled_ = on;
}

void ZoomProcessor::setLevel(double level) {
    std::lock_guard guard(lock_);
    level_ = clampLevel(level);
}

void ZoomProcessor::setSpotlight(bool on) {
    std::lock_guard guard(lock_);
    spotlight_ = on;
}

void ZoomProcessor::setColumn(bool on, bool left) {
    std::lock_guard guard(lock_);
    columnOn_ = on;
    columnLeft_ = left;
}

void ZoomProcessor::setCameraFrame(PixelBufferRef frame) {
    PixelBufferRef previous;
    std::lock_guard guard(lock_);
    previous = std::exchange(cameraFrame_, std::move(frame));
}

void ZoomProcessor::setOverlay(int64_t key, PixelBufferRef frame) {
    PixelBufferRef previous;
    std::lock_guard guard(lock_);
    previous = std::exchange(overlays_[key], std::move(frame));
}

void ZoomProcessor::setPaused(bool paused) {
    std::lock_guard guard(lock_);
    paused_ = paused;
}

bool ZoomProcessor::isPaused() const {
    std::lock_guard guard(lock_);
    return paused_;
}

void ZoomProcessor::setNameTag(std::optional<NameTag::Text> tag) {
    std::lock_guard guard(lock_);
    nameTag_ = std::move(tag);
}

void ZoomProcessor::showBubble(double t, std::vector<QColor> colors) {
    std::lock_guard guard(lock_);
    bubbleStart_ = t;
    bubbleColors_ = std::move(colors);
}

void ZoomProcessor::focus(Point center, double level) {
    std::lock_guard guard(lock_);
    anchor_ = center;
    follow_ = false;
    level_ = clampLevel(level);
    enabled_ = true;
}

void ZoomProcessor::setFollow(bool on) {
    std::lock_guard guard(lock_);
    if (!on && follow_) {
        anchor_ = mouse_;
    }
    follow_ = on;
}

bool ZoomProcessor::isEnabled() const {
    std::lock_guard guard(lock_);
    return enabled_;
}

void ZoomProcessor::setRegion(std::optional<Rect> region) {
    std::lock_guard guard(lock_);
    region_ = region;
}

void ZoomProcessor::update(Point mouse, std::vector<BubbleInfo> bubbles) {
    std::lock_guard guard(lock_);
    mouse_ = {(mouse.x - screenFrame_.minX()) / screenFrame_.width(),
              (mouse.y - screenFrame_.minY()) / screenFrame_.height()};
    bubbles_.swap(bubbles);
}

ZoomProcessor::Controls ZoomProcessor::controls() const {
    std::lock_guard guard(lock_);
    return {enabled_, level_,       mouse_,   screenFrame_, region_,     follow_,
            anchor_,  spotlight_,   bubbleStart_, columnOn_, columnLeft_, paused_};
}

double ZoomProcessor::zoomTarget(bool enabled, double level, const std::optional<Rect>& region) {
    if (region) {
        return 1.0 / std::max(region->width(), 0.05);
    }
    return enabled ? level : 1.0;
}

bool ZoomProcessor::hasOverlays() const {
    std::lock_guard guard(lock_);
    return std::any_of(bubbles_.begin(), bubbles_.end(),
                       [this](const BubbleInfo& b) { return overlays_.count(b.key) > 0; });
}

bool ZoomProcessor::bubbleVisible(const std::optional<double>& start) const {
    return start && PointerBubble::isVisible(HostClock::now() - *start);
}

bool ZoomProcessor::needsProcessing() const {
    const Controls c = controls();
    if (c.enabled || c.region || c.spotlight || c.columnOn) {
        return true;
    }
    if (c.bubbleStart && bubbleVisible(c.bubbleStart)) {
        return true;
    }
    if (anim_.scale > 1.002 || anim_.spotAlpha > 0.001 || anim_.colT > 0.001) {
        return true;
    }
    return hasOverlays();
}

bool ZoomProcessor::isAnimating() const {
    const Controls c = controls();
    const double z = zoomTarget(c.enabled, c.level, c.region);
    if (bubbleVisible(c.bubbleStart)) {
        return true;
    }
    if (c.columnOn || anim_.colT > 0.001) {
        return true;
    }
    if (hasOverlays()) {
        return true;
    }
    if (c.spotlight || anim_.spotAlpha > 0.001) {
        const double s = c.spotlight ? 1.0 : 0.0;
        if (std::hypot(c.mouse.x - anim_.spot.x, c.mouse.y - anim_.spot.y) > 0.0008 ||
            std::abs(s - anim_.spotAlpha) > 0.01) {
            return true;
        }
    }
    if (std::abs(z - anim_.scale) > 0.004) {
        return true;
    }
    return std::hypot(anim_.center.x - anim_.centerTarget.x, anim_.center.y - anim_.centerTarget.y) > 0.0015;
}

void ZoomProcessor::step(double t) {
    bool enabled = false;
    double level = 0;
    Point mouse;
    std::optional<Rect> region;
    bool follow = false;
    Point anchor;
    bool spotlight = false;
    {
        std::lock_guard guard(lock_);
        enabled = enabled_;
        level = level_;
        mouse = mouse_;
        region = region_;
        follow = follow_;
        anchor = anchor_;
        spotlight = spotlight_;
    }
    const Point focusPoint = follow ? mouse : anchor;
    Animation& a = anim_;
    // A value that is not a number (a degenerate region) must not stick: start again from rest.
    if (!std::isfinite(a.scale) || !finitePoint(a.center) || !finitePoint(a.centerTarget) || !finitePoint(a.spot) ||
        !std::isfinite(a.spotAlpha) || !std::isfinite(a.zoomTarget)) {
        a = Animation{};
    }

    double dt = lastStep_ ? t - *lastStep_ : 0.0;
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0, 0.1) : 0.0;
    lastStep_ = t;

    bool columnOn = false;
    {
        std::lock_guard guard(lock_);
        columnOn = columnOn_;
    }
    const double columnGoal = columnOn ? 1.0 : 0.0;
    a.colT = approach(a.colT, columnGoal, 5.5, dt);
    if (std::abs(columnGoal - a.colT) < 0.002) {
        a.colT = columnGoal;
    }

    const double z = zoomTarget(enabled, level, region);
    if (z != a.zoomTarget) {
        a.zoomTarget = z;
        const double w0 = a.scale <= 1 ? 1.0 : 1.0 / a.scale;
        const Point o0{a.center.x - w0 / 2, a.center.y - w0 / 2};
        const double w1 = 1.0 / std::max(z, 1.0);
        Point o1{0, 0};
        if (z > 1.001) {
            if (region) {
                o1 = {region->midX() - w1 / 2, region->midY() - w1 / 2};
            } else if (follow) {
                // The pointer keeps its relative place in the view.
                const Point m{std::clamp(mouse.x, o0.x, o0.x + w0), std::clamp(mouse.y, o0.y, o0.y + w0)};
                o1 = {m.x - (m.x - o0.x) * w1 / w0, m.y - (m.y - o0.y) * w1 / w0};
            } else {
                o1 = {anchor.x - w1 / 2, anchor.y - w1 / 2};
            }
            const auto inside = [w1](double v) { return v <= 0 ? 0.0 : std::min(v, 1 - w1); };
            o1 = {inside(o1.x), inside(o1.y)};
        }
        a.zoomFrom = std::pair{o0, w0};
        if (std::abs(w0 - w1) > 0.000001) {
            a.zoomFixed = Point{(w0 * o1.x - w1 * o0.x) / (w0 - w1), (w0 * o1.y - w1 * o0.y) / (w0 - w1)};
        } else {
            a.zoomFixed.reset();
        }
        a.centerTarget = {o1.x + w1 / 2, o1.y + w1 / 2};
    }

    a.scale = approach(a.scale, z, 6, dt);
    if (std::abs(z - a.scale) < 0.002) {
        a.scale = z;
    }

    if (a.scale != z && a.zoomFixed && a.zoomFrom) {
        // The fixed point stays in place on screen while the zoom changes.
        const Point f = *a.zoomFixed;
        const auto [o0, w0] = *a.zoomFrom;
        const double w = 1.0 / std::max(a.scale, 1.0);
        a.center = {f.x - (f.x - o0.x) * (w / w0) + w / 2, f.y - (f.y - o0.y) * (w / w0) + w / 2};
        a.centerTarget = a.scale < 1.01 && z <= 1.001 ? mouse : a.center;
    } else {
        a.zoomFixed.reset();
        const double h = a.scale <= 1 ? 0.5 : 0.5 / a.scale;
        const double d = 0.55 * h;
        const auto deadZone = [d](double c, double p) {
            if (p < c - d) {
                return p + d;
            }
            if (p > c + d) {
                return p - d;
            }
            return c;
        };
        const Point dead{deadZone(a.centerTarget.x, focusPoint.x), deadZone(a.centerTarget.y, focusPoint.y)};
        Point target;
        if (region) {
            target = {region->midX(), region->midY()};
        } else if (follow) {
            target = a.scale < 1.01 ? focusPoint : dead;
        } else if (enabled) {
            target = anchor;
        } else {
            target = a.scale < 1.01 ? focusPoint : dead;
        }
        a.centerTarget = target;
        const auto kept = [h](double v) { return std::min(std::max(v, h), 1 - h); };
        a.center = {kept(approach(a.center.x, target.x, 5, dt)), kept(approach(a.center.y, target.y, 5, dt))};
    }

    a.spot = {approach(a.spot.x, mouse.x, 16, dt), approach(a.spot.y, mouse.y, 16, dt)};
    a.spotAlpha = approach(a.spotAlpha, spotlight ? 1.0 : 0.0, 8, dt);
    if (a.spotAlpha < 0.002) {
        a.spotAlpha = 0;
    }
    a.ringPos = mouse;
}

const QImage* ZoomProcessor::mask(const Rect& pixels, bool circle, double corner) {
    const std::string key = maskKey(pixels, circle, corner);
    if (const auto found = maskCache_.find(key); found != maskCache_.end()) {
        return &found->second;
    }
    const auto w = static_cast<int>(pixels.width());
    const auto h = static_cast<int>(pixels.height());
    const int shorter = std::min(w, h);
    QImage shape = circle ? ShapeMask::ellipse(w, h)
                          : ShapeMask::roundedRect(w, h, std::min(corner * shorter + 4, shorter / 2.0));
    if (shape.isNull()) {
        return nullptr;
    }
    if (maskCache_.size() > maskCacheLimit) {
        maskCache_.clear();
    }
    return &maskCache_.emplace(key, std::move(shape)).first->second;
}

std::pair<double, int> ZoomProcessor::bubbleMetrics(double height) {
    const double r = PointerBubble::radiusFraction * height;
    return {r, static_cast<int>(std::ceil(4.2 * r))};
}

std::optional<SampleBuffer> ZoomProcessor::sample(const PixelBufferRef& frame, MediaTime time, MediaTime duration) {
    if (!frame) {
        return std::nullopt;
    }
    return SampleBuffer(frame, SampleTiming{duration, time, MediaTime::invalid()});
}

// Converts the capture's rows [bottom, top) (y up; whole chroma rows) and columns [left, right) into
// the band, keeping what the band already holds of them, and answers the band as a view that keeps
// the whole picture's coordinates.
ConstImageView ZoomProcessor::convertBand(const PixelBuffer& frame, int bottom, int top, int left, int right) {
    const int H = frame.height();
    bottom = std::clamp(bottom, 0, H);
    top = std::clamp(top, bottom, H);
    const int first = (H - top) & ~1; // memory rows, top down
    const int end = std::max(first, std::min(H, (H - bottom + 1) & ~1));
    const int rows = end - first;
    if (band_.width() != frame.width() || band_.height() < rows) {
        band_ = QImage(frame.width(), std::max(rows, 64), QImage::Format_ARGB32_Premultiplied);
        bandFirst_ = bandEnd_ = 0;
        if (band_.isNull()) {
            return {};
        }
    }
    const auto stride = static_cast<std::size_t>(band_.bytesPerLine());
    int keepFirst = std::max(first, bandFirst_);
    int keepEnd = std::min(end, bandEnd_);
    if (keepEnd > keepFirst) {
        std::memmove(band_.bits() + (keepFirst - first) * stride, band_.bits() + (keepFirst - bandFirst_) * stride,
                     (keepEnd - keepFirst) * stride);
    } else {
        keepFirst = keepEnd = first;
    }
    ImageView view = imageView(band_);
    view.height = H;
    view.firstRow = first;
    const Nv12View nv12 = nv12View(frame);
    const YCbCrEncoding coding = encoding(frame.attachments());
    nv12ToBgra(nv12, coding, view, H - keepFirst, H - first, left, right);
    nv12ToBgra(nv12, coding, view, H - end, H - keepEnd, left, right);
    bandFirst_ = first;
    bandEnd_ = end;
    return view;
}

std::optional<SampleBuffer> ZoomProcessor::render(const PixelBufferRef& frame, MediaTime time, MediaTime duration) {
    const Animation& a = anim_;

    // Is a pointer bubble showing?
    std::optional<double> bubbleStart;
    std::vector<QColor> bubbleColors;
    {
        std::lock_guard guard(lock_);
        bubbleStart = bubbleStart_;
        bubbleColors = bubbleColors_;
    }
    const double age = bubbleStart ? HostClock::now() - *bubbleStart : -1.0;
    const bool bubble = bubbleStart && PointerBubble::isVisible(age);

    // Nothing to composite: the captured frame is written as it is.
    if (a.scale <= 1.002 && a.spotAlpha <= 0.001 && !bubble && a.colT <= 0.001 && !hasOverlays()) {
        passedThrough();
        return std::nullopt;
    }
    if (!frame || frame->width() <= 0 || frame->height() <= 0 || !std::isfinite(a.scale) || a.scale <= 0 ||
        !finitePoint(a.center)) {
        return std::nullopt;
    }
    const bool planar = frame->format() == PixelFormat::nv12;

    // The output buffer, drawn into directly.
    const int W = frame->width();
    const int H = frame->height();
    const PixelFormat format = frame->format();
    if (!pool_ || poolSize_ != Size{double(W), double(H)} || poolFormat_ != format) {
        pool_ = std::make_unique<PixelBufferPool>(W, H, format, 4);
        poolSize_ = Size{double(W), double(H)};
        poolFormat_ = format;
        outputContents_.clear();
    }
    PixelBufferRef output = pool_->create();
    if (!output) {
        return std::nullopt;
    }
    if (frame != lastSource_) {
        lastSource_ = frame;
        ++sourceTurn_;
    }
    // Taken out: a render that ends early or draws the whole buffer leaves its contents unknown.
    OutputContents held;
    if (const auto found = outputContents_.find(output->data(0)); found != outputContents_.end()) {
        held = std::move(found->second);
        outputContents_.erase(found);
    }
    output->setAttachments(frame->attachments());
    const PixelRect whole{0, 0, W, H};

    // The presenter column shrinks everything drawn on the screen by s and moves it by (tx, ty);
    // the screen layers below are drawn straight into that place.
    const bool column = a.colT > 0.001;
    bool columnLeft = true;
    PixelBufferRef cameraFrame;
    if (column) {
        std::lock_guard guard(lock_);
        cameraFrame = cameraFrame_;
        columnLeft = columnLeft_;
    }
    const double e = a.colT * a.colT * (3 - 2 * a.colT);
    const double cw = std::round(0.2 * W);
    const double s = column ? 1 - (cw / W) * e : 1.0;
    const double tx = column && columnLeft ? cw * e : 0.0;
    const double ty = column ? (H - s * H) / 2 : 0.0;
    const auto placed = [&](const PixelRectF& r) {
        return PixelRectF{tx + s * r.x, ty + s * r.y, s * r.width, s * r.height};
    };
    const PixelRectF screen = placed({0, 0, double(W), double(H)});
    const PixelRect screenPixels = screen.centres().intersected(whole);

    // The zoom crop.
    const double cropW = W / a.scale;
    const double cropH = H / a.scale;
    const double x0 = a.center.x * W - cropW / 2;
    const double y0 = a.center.y * H - cropH / 2;
    const auto zoomed = [&](Point p) {
        return QPointF(tx + s * (p.x * W - x0) * a.scale, ty + s * (p.y * H - y0) * a.scale);
    };
    // The bubble windows, copied now: an NV12 capture is converted where they need it.
    std::vector<BubbleInfo> bubbles;
    Rect screenFrame;
    std::map<int64_t, PixelBufferRef> overlays;
    {
        std::lock_guard guard(lock_);
        bubbles = bubbles_;
        screenFrame = screenFrame_;
        overlays = overlays_;
    }
    const auto overlayFor = [&overlays](const BubbleInfo& info) -> const PixelBuffer* {
        const auto found = overlays.find(info.key);
        return found != overlays.end() && found->second && info.window.width() > 1 ? found->second.get() : nullptr;
    };
    const bool spotlight = a.spotAlpha > 0.001;
    if (planar && !spotlight && !(bubble && !bubbleColors.empty()) && !column && bubbles.empty()) {
        // Only the zoom: scaled plane by plane, no conversion. Beyond the capture: black.
        const auto plane = [](const PixelBuffer& b, int i) {
            return PlaneView{b.data(i), b.planeWidth(i), b.planeHeight(i), b.stride(i), i + 1};
        };
        const auto target = [](PixelBuffer& b, int i) {
            return PlaneTarget{b.data(i), b.planeWidth(i), b.planeHeight(i), b.stride(i), i + 1};
        };
        const uint8_t black = frame->attachments().videoRange ? 16 : 0;
        drawScaledPlane(*ci_, plane(*frame, 0), {x0, y0, cropW, cropH}, target(*output, 0),
                        {0, 0, double(W), double(H)}, {black, 0});
        drawScaledPlane(*ci_, plane(*frame, 1), {x0 / 2, y0 / 2, cropW / 2, cropH / 2}, target(*output, 1),
                        {0, 0, W / 2.0, H / 2.0}, {128, 128});
        return SampleBuffer(output, SampleTiming{duration, time, MediaTime::invalid()});
    }
    // Otherwise an NV12 capture is composed in BGRA, one strip of rows at a time, and each strip is
    // encoded back with the capture's own encoding. Strips of an even number of rows keep the chroma
    // rows whole (NV12 pictures have an even height), and one strip stays in the cache while all the
    // layers are drawn on it.
    const int stripRows = std::max(8, stripBytes / std::max(1, W * 4)) & ~1;
    const auto workPicture = [W](QImage& picture, int rows) {
        if (picture.width() != W || picture.height() != rows) {
            picture = QImage(W, rows, QImage::Format_ARGB32_Premultiplied);
        }
        return !picture.isNull();
    };
    if (planar && !workPicture(planarOutput_, std::min(stripRows, H))) {
        return std::nullopt;
    }
    // For NV12 a view of the strip being drawn that keeps the whole picture's coordinates.
    ImageView out = planar ? imageView(planarOutput_) : imageView(*output);
    if (planar) {
        out.height = H;
    }
    ci_->forgetRows();
    // An NV12 capture is converted where it is read: only the part of the rows the zoom reads, into
    // a band that follows the strips down, unless bubbles are cut from elsewhere in the capture; then
    // all of it at once.
    const int sourceBottom = static_cast<int>(std::floor(y0)) - 1;
    const int sourceTop = static_cast<int>(std::ceil(y0 + cropH)) + 1;
    const int sourceLeft = static_cast<int>(std::floor(x0)) - 2;
    const int sourceRight = static_cast<int>(std::ceil(x0 + cropW)) + 2;
    bool sourceInStrips = false;
    ConstImageView source = planar ? ConstImageView() : constImageView(*frame);
    if (planar) {
        sourceInStrips =
            std::none_of(bubbles.begin(), bubbles.end(), [&](const BubbleInfo& b) { return !overlayFor(b); });
        bandFirst_ = bandEnd_ = 0;
        if (!sourceInStrips) {
            if (!planarSource_ || planarSource_->width() != W || planarSource_->height() != H) {
                planarSource_ = PixelBuffer::allocate(W, H, PixelFormat::bgra);
            }
            if (!planarSource_) {
                return std::nullopt;
            }
            nv12ToBgra(nv12View(*frame), encoding(frame->attachments()), imageView(*planarSource_), 0, H);
            source = constImageView(*planarSource_);
        }
    }
    // Every resampled layer but the zoom has scratch of its own, so its filtered rows carry over
    // from one strip to the next.
    std::size_t contextsUsed = 0;
    const auto layerContext = [&]() -> ImageContext& {
        if (contextsUsed == layerContexts_.size()) {
            layerContexts_.push_back(GPU::context());
        }
        ImageContext& context = *layerContexts_[contextsUsed++];
        context.forgetRows();
        return context;
    };

    // Zoom: the crop of the view fills the screen.
    // Spotlight: bright inside, a soft edge, dimmed beyond; radii do not grow with the zoom.
    const QPointF spotCenter = zoomed(a.spot);
    const double inner = spotInner * H * s;
    const RadialGradient gradient{spotCenter.x(), spotCenter.y(), inner, inner * spotOuterFactor};

    // Where the layers above the screen draw.
    std::vector<PixelRect> drawn;
    // Pointer bubble, at the pointer of the latest step.
    std::optional<std::pair<int, int>> bubbleOrigin;
    if (bubble && !bubbleColors.empty()) {
        const auto [r, n] = bubbleMetrics(H * s);
        const QPointF c = zoomed(a.ringPos);
        // Placed on whole pixels; the centre keeps its fraction within the bitmap's margin.
        const int ox = static_cast<int>(std::floor(c.x() - n / 2.0));
        const int oy = static_cast<int>(std::floor(c.y() - n / 2.0));
        if (bubbleBitmap_.width() != n) {
            bubbleBitmap_ = QImage(n, n, QImage::Format_ARGB32_Premultiplied);
        }
        if (!bubbleBitmap_.isNull()) {
            bubbleBitmap_.fill(Qt::transparent);
            QPainter painter(&bubbleBitmap_);
            painter.translate(0, n);
            painter.scale(1, -1);
            PointerBubble::draw(painter, QPointF(c.x() - ox, c.y() - oy), r, age, bubbleColors);
            painter.end();
            bubbleOrigin = std::pair{ox, oy};
            drawn.push_back({ox, oy, n, n});
        }
    }

    // Bubble windows, where they are on the display, not zoomed; each draws the part of a strip it covers.
    std::vector<std::function<void(const PixelRect&)>> windows;
    const double k = W / screenFrame.width();
    const auto toPixels = [&](const Rect& r) {
        return Rect(k * (r.minX() - screenFrame.minX()), k * (r.minY() - screenFrame.minY()), k * r.width(),
                    k * r.height());
    };
    const auto cutFromSource = [&](const Rect& shape, bool circle, double corner) {
        const PixelRect p = PixelRectF{shape.minX(), shape.minY(), shape.width(), shape.height()}.integral();
        if (p.width <= 4) {
            return;
        }
        const Rect pixels(p.x, p.y, p.width, p.height);
        if (const QImage* m = mask(pixels, circle, corner)) {
            // A copy of the mask: a later lookup may empty the cache.
            const PixelRectF from{double(p.x), double(p.y), double(p.width), double(p.height)};
            drawn.push_back(placed(from).integral());
            windows.push_back([&, shape = *m, from, &context = layerContext()](const PixelRect& clip) {
                const MaskView mv = maskView(shape);
                drawScaled(context, source, from, out, placed(from), clip, Compose::mask, &mv);
            });
        }
    };
    for (const BubbleInfo& info : bubbles) {
        if (const PixelBuffer* overlay = overlayFor(info)) {
            if (overlay->format() == PixelFormat::bgra) {
                const Rect w = toPixels(info.window);
                const PixelRectF to = placed({w.minX(), w.minY(), w.width(), w.height()});
                drawn.push_back(to.integral());
                windows.push_back([&, overlay, to, &context = layerContext()](const PixelRect& clip) {
                    drawScaled(context, constImageView(*overlay),
                               {0, 0, double(overlay->width()), double(overlay->height())}, out, to, clip,
                               Compose::sourceOver);
                });
            }
            continue;
        }
        cutFromSource(toPixels(info.rect), info.circle, info.corner);
        if (info.label) {
            cutFromSource(toPixels(*info.label), false, 0.5);
        }
    }

    // Presenter column: bands around the screen, the camera picture and the name tag.
    const double cx = columnLeft ? -cw * (1 - e) : W - cw * e;
    const PixelRect columnPixels = PixelRectF{cx, 0, cw, double(H)}.centres().intersected(whole);
    const PixelRect bands[] = {
        {0, 0, W, screenPixels.y},
        {0, screenPixels.maxY(), W, H - screenPixels.maxY()},
        {0, screenPixels.y, screenPixels.x, screenPixels.height},
        {screenPixels.maxX(), screenPixels.y, W - screenPixels.maxX(), screenPixels.height},
    };
    ConstImageView camera;
    PixelRectF cameraTo;
    ImageContext* cameraContext = nullptr;
    const QImage* tagImage = nullptr;
    int tagLeft = 0;
    int tagBottom = 0;
    if (column && cameraFrame && cameraFrame->width() > 0 && cameraFrame->height() > 0) {
        // The camera fills the column, centred; what falls outside it is cut off.
        const double camW = cameraFrame->width();
        const double camH = cameraFrame->height();
        const double m = std::max(H / camH, cw / camW);
        cameraTo = {cx + cw / 2 - camW * m / 2, H / 2.0 - camH * m / 2, camW * m, camH * m};
        if (cameraFrame->format() == PixelFormat::bgra) {
            camera = constImageView(*cameraFrame);
        } else if (cameraFrame->format() == PixelFormat::nv12) {
            if (cameraPixels_.size() != QSize(cameraFrame->width(), cameraFrame->height())) {
                cameraPixels_ = QImage(cameraFrame->width(), cameraFrame->height(), QImage::Format_ARGB32_Premultiplied);
            }
            if (!cameraPixels_.isNull()) {
                // Only the part the column shows, with two pixels to spare for the filter (the
                // conversion keeps to the picture).
                const auto shown = [m](double from, double to, double origin) {
                    return std::pair{static_cast<int>(std::floor((from - origin) / m)) - 2,
                                     static_cast<int>(std::ceil((to - origin) / m)) + 2};
                };
                const auto [left, right] = shown(columnPixels.x, columnPixels.maxX(), cameraTo.x);
                const auto [bottom, top] = shown(0, H, cameraTo.y);
                nv12ToBgra(nv12View(*cameraFrame), encoding(cameraFrame->attachments()),
                           imageView(cameraPixels_), bottom, top, left, right);
                camera = constImageView(cameraPixels_);
            }
        }
        if (camera.data) {
            cameraContext = &layerContext();
        }
    }
    if (column) {
        std::optional<NameTag::Text> tag;
        {
            std::lock_guard guard(lock_);
            tag = nameTag_;
        }
        if (tag && !tag->name.isEmpty()) {
            const std::string key =
                (tag->name + "|" + tag->role + "|" + QString::number(cw) + "|" + QString::number(H)).toStdString();
            if (!nameCache_ || nameCache_->first != key) {
                nameCache_.reset();
                if (auto made = NameTag::image(tag->name, tag->role, std::round(0.022 * H), cw - 0.03 * H, 1.0)) {
                    nameCache_ = std::pair{key, std::move(made->image)};
                }
            }
            if (nameCache_) {
                tagImage = &nameCache_->second;
                tagLeft = static_cast<int>(std::lround(cx + cw / 2 - tagImage->width() / 2.0));
                tagBottom = static_cast<int>(std::lround(0.035 * H));
            }
        }
    }

    // All layers go strip by strip, in the order they stack, so a strip is finished (and, for NV12,
    // encoded) while it is still in the cache. Strips go top to bottom, in memory order.
    // An NV12 screen shown as it is (no zoom, spotlight or column) needs no conversion where nothing
    // is drawn over it: those strips are copied plane by plane.
    const bool screenAsItIs = planar && !spotlight && !column && std::abs(x0) < 1e-6 && std::abs(y0) < 1e-6 &&
                              std::abs(cropW - W) < 1e-6 && std::abs(cropH - H) < 1e-6;
    // Where they are, only the columns the layers cover are converted, drawn and encoded again (a camera
    // bubble is a fifth of the width); the rest of the strip is copied too. Whole groups of eight columns,
    // the same for every strip, so the converted band carries over from one strip to the next.
    PixelRect columns = whole;
    if (screenAsItIs) {
        int left = W;
        int right = 0;
        for (const PixelRect& r : drawn) {
            const PixelRect inside = r.intersected(whole);
            if (!inside.isEmpty()) {
                left = std::min(left, inside.x);
                right = std::max(right, inside.maxX());
            }
        }
        left &= ~7;
        right = std::min(W, (right + 7) & ~7);
        columns = left < right ? PixelRect{left, 0, right - left, H} : PixelRect{};
    }
    const int strips = (H + stripRows - 1) / stripRows;
    const bool sameSource = screenAsItIs && held.sourceTurn == sourceTurn_ &&
                            static_cast<int>(held.untouchedStrips.size()) == strips;
    std::vector<bool> untouched(screenAsItIs ? static_cast<size_t>(strips) : 0, false);
    for (int i = strips - 1; i >= 0; --i) {
        const int y = i * stripRows;
        const PixelRect strip{0, y, W, std::min(stripRows, H - y)};
        if (screenAsItIs) {
            const bool covered = std::any_of(drawn.begin(), drawn.end(),
                                             [&](const PixelRect& r) { return !r.intersected(strip).isEmpty(); });
            const auto index = static_cast<size_t>(i);
            if (covered || !sameSource || !held.untouchedStrips[index]) {
                copyNv12Rows(*frame, *output, rowOf(strip.maxY() - 1, H), strip.height);
            }
            untouched[index] = !covered;
            if (!covered) {
                continue;
            }
        }
        if (planar) {
            out.firstRow = rowOf(strip.maxY() - 1, H);
        }
        const PixelRect onScreen = screenPixels.intersected(strip).intersected(columns);
        if (!onScreen.isEmpty()) {
            if (sourceInStrips) {
                // The capture rows under this strip, with two rows to spare for the filter on each side.
                const double sy = cropH / screen.height;
                const double low = y0 + (onScreen.y - screen.y) * sy;
                const double high = y0 + (onScreen.maxY() - screen.y) * sy;
                const int from = std::max(sourceBottom, static_cast<int>(std::floor(low)) - 2);
                const int to = std::min(sourceTop, static_cast<int>(std::ceil(high)) + 2);
                source = screenAsItIs ? convertBand(*frame, from, to, std::max(sourceLeft, columns.x - 2),
                                                    std::min(sourceRight, columns.maxX() + 2))
                                      : convertBand(*frame, from, to, sourceLeft, sourceRight);
            }
            drawScaled(*ci_, source, {x0, y0, cropW, cropH}, out, screen, onScreen, Compose::copy);
            if (spotlight) {
                blendWithScaled(*ci_, out, onScreen, gradient, 1 - spotDimming * a.spotAlpha);
            }
            if (bubbleOrigin) {
                sourceOver(out, constImageView(bubbleBitmap_), bubbleOrigin->first, bubbleOrigin->second, onScreen);
            }
            for (const auto& window : windows) {
                window(onScreen);
            }
        }
        if (column) {
            for (const PixelRect& band : bands) {
                fill(out, band.intersected(strip), columnBackground);
            }
            const PixelRect columnStrip = columnPixels.intersected(strip);
            if (cameraContext) {
                if (!columnStrip.isEmpty()) {
                    drawScaled(*cameraContext, camera, {0, 0, double(camera.width), double(camera.height)}, out,
                               cameraTo, columnStrip, Compose::copy);
                }
            } else {
                fill(out, columnStrip, columnPlaceholder);
            }
            if (tagImage) {
                sourceOver(out, constImageView(*tagImage), tagLeft, tagBottom, strip);
            }
        }
        if (planar) {
            ConstImageView drawnPart = out;
            drawnPart.data += static_cast<std::ptrdiff_t>(columns.x) * 4;
            drawnPart.width = columns.width;
            Nv12Target target = nv12Target(*output);
            target.luma += columns.x;
            target.chroma += columns.x; // two bytes for each pair of columns
            target.width = columns.width;
            bgraToNv12(drawnPart, encoding(frame->attachments()), target, strip.y, strip.maxY());
        }
    }
    if (screenAsItIs) {
        outputContents_[output->data(0)] = OutputContents{sourceTurn_, std::move(untouched)};
    }
    return SampleBuffer(output, SampleTiming{duration, time, MediaTime::invalid()});
}

} // namespace zelvo
