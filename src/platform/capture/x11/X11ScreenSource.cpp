#include "platform/capture/x11/X11ScreenSource.h"

#include "platform/capture/CaptureError.h"
#include "platform/core/HostClock.h"

#include <xcb/composite.h>
#include <xcb/randr.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zelvo::x11 {

namespace {

constexpr uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// How long the start of a capture waits for windows to repaint the parts that windows left out of the
// picture hid; a part still unpainted then shows what lies under it until its client paints it.
constexpr std::chrono::milliseconds repaintWait{150};
// How long a window mapped during the capture is not trusted where windows left out lie over it, unless
// its client paints there first. Its client may have painted before the map was seen, so this ends.
constexpr std::chrono::milliseconds mappedRepaintWait{1000};

double intervalOf(const StreamConfiguration& configuration) {
    const double seconds =
        configuration.minimumFrameInterval.isValid() ? configuration.minimumFrameInterval.seconds() : 0;
    return seconds > 0 ? seconds : 1.0 / 60.0;
}

bool sameLayout(const std::vector<NativeWindow>& a, const std::vector<bool>& ea,
                const std::vector<NativeWindow>& b, const std::vector<bool>& eb) {
    if (a.size() != b.size() || ea != eb) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].frame != b[i].frame || a[i].rect != b[i].rect) {
            return false;
        }
    }
    return true;
}

} // namespace

X11ScreenSource::X11ScreenSource(ContentFilter filter, StreamConfiguration configuration, SourceSink& sink)
    : filter_(std::move(filter)), sink_(sink), configuration_(std::move(configuration)) {}

X11ScreenSource::~X11ScreenSource() {
    stop();
}

void X11ScreenSource::start() {
    std::optional<Error> failure;
    queue_.sync([&] {
        try {
            open();
            running_ = true;
            startTimer();
        } catch (const Error& error) {
            close();
            failure = error;
        }
    });
    if (failure) {
        throw *failure;
    }
}

void X11ScreenSource::stop() {
    queue_.sync([this] {
        if (timer_) {
            timer_->cancel();
            timer_.reset();
        }
        running_ = false;
        close();
    });
}

void X11ScreenSource::update(const StreamConfiguration& configuration) {
    queue_.sync([this, configuration] {
        const bool newRate = intervalOf(configuration) != intervalOf(configuration_);
        configuration_ = configuration;
        tracker_.setTracksCursor(configuration_.showsCursor);
        tracker_.noteChange();
        if (newRate && running_) {
            startTimer();
        }
    });
}

void X11ScreenSource::open() {
    connection_ = XcbConnection::open();
    const bool display = filter_.kind() == ContentFilter::Kind::display;
    if (display) {
        watchRepaints();
    } else {
        watchWindowRepaints();
    }
    redirectTopLevels(*connection_);
    tracker_ = FrameStatusTracker();
    tracker_.setTracksCursor(configuration_.showsCursor);
    if (display) {
        openDisplay();
    } else {
        openWindow();
    }
    const auto handle = [this](const xcb_generic_event_t& event) {
        const uint8_t type = event.response_type & 0x7f;
        if (type == connection_->damageEventBase() + XCB_DAMAGE_NOTIFY) {
            bool painted = false;
            repaints_.take(*connection_, reinterpret_cast<const xcb_damage_notify_event_t&>(event), painted);
        } else if (window_ != XCB_WINDOW_NONE && !applyWindowEvent(event)) {
            throw CaptureError::startFailed("la ventana elegida ya no existe.");
        }
    };
    repaints_.wait(*connection_, repaintWait, handle);
    // A new Damage object reports its whole drawable once. The first frame is complete anyway, so that
    // report is emptied and dropped here rather than making a second frame complete.
    xcb_connection_t* c = connection_->get();
    xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        handle(*event);
    }
}

void X11ScreenSource::watchRepaints() {
    const auto display = findDisplay(*connection_, filter_.display().displayID);
    if (!display) {
        return; // openDisplay says why
    }
    const std::vector<NativeWindow> windows = readWindows(*connection_);
    repaints_.start(*connection_, windows, excludedOf(windows), display->rect);
}

void X11ScreenSource::watchWindowRepaints() {
    xcb_connection_t* c = connection_->get();
    const xcb_window_t window = filter_.window().windowID;
    const auto geometryCookie = xcb_get_geometry(c, window);
    const std::vector<NativeWindow> windows = readWindows(*connection_);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    const auto own = std::ranges::find_if(
        windows, [&](const NativeWindow& w) { return w.frame == window || w.client == window; });
    if (!geometry || own == windows.end()) {
        return; // unmapped, or gone: openWindow says so
    }
    // Everything over the window is outside its picture; in the window's own pixels. A window over it hides
    // only what lies inside its shape: one shaped to nothing (the drawing overlay before its first stroke)
    // hides nothing, and its client is never asked to paint there.
    const int border = geometry->border_width;
    const PixelRect content{own->clientRect.x + border, own->clientRect.y + border, geometry->width,
                            geometry->height};
    std::vector<bool> over(windows.size());
    for (auto above = own + 1; above != windows.end(); ++above) {
        over[static_cast<size_t>(above - windows.begin())] = !content.intersected(above->rect).isEmpty();
    }
    const auto shapes = readShapesInRoot(*connection_, windows, over);
    std::vector<PixelRect> parts;
    for (size_t i = 0; i < windows.size(); ++i) {
        if (!over[i]) {
            continue;
        }
        for (const PixelRect& piece : shapes[i] ? *shapes[i] : std::vector<PixelRect>{windows[i].rect}) {
            const PixelRect part = content.intersected(piece);
            if (!part.isEmpty()) {
                parts.push_back(part.translated(-content.x, -content.y));
            }
        }
    }
    repaints_.startWindow(*connection_, window, std::move(parts));
}

void X11ScreenSource::openDisplay() {
    xcb_connection_t* c = connection_->get();
    displayID_ = filter_.display().displayID;
    const auto display = findDisplay(*connection_, displayID_);
    if (!display) {
        throw CaptureError::startFailed("la pantalla elegida no está conectada.");
    }
    area_ = display->rect;
    grabber_ = std::make_unique<DisplayGrabber>(*connection_, area_);
    tracker_.setArea(area_);
    xcb_change_window_attributes(c, connection_->root(), XCB_CW_EVENT_MASK, &rootEvents);
    if (connection_->randrEventBase() != 0) {
        xcb_randr_select_input(c, connection_->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
    }
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, connection_->root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    windowsDirty_ = true;
    // A compositing manager's screen can still show windows of ours that went before the capture began,
    // unseen here: until it paints again, the whole picture is made from the windows themselves.
    if (compositingManagerRuns(*connection_)) {
        vacated_.left(area_, {}, area_, VacatedPlaces::Clock::now());
    }
}

void X11ScreenSource::openWindow() {
    xcb_connection_t* c = connection_->get();
    window_ = filter_.window().windowID;
    const auto attributesCookie = xcb_get_window_attributes(c, window_);
    const auto geometryCookie = xcb_get_geometry(c, window_);
    const auto treeCookie = xcb_query_tree(c, window_);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
    if (!attributes || !geometry || !tree) {
        throw CaptureError::startFailed("la ventana elegida ya no existe.");
    }
    windowMapped_ = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    windowWidth_ = geometry->width;
    windowHeight_ = geometry->height;
    windowBorder_ = geometry->border_width;
    windowHasAlpha_ = geometry->depth == 32;
    if (tree->parent != connection_->root()) {
        // Inside a window manager's frame: only the frame is redirected with the other top-levels.
        xcb_composite_redirect_window(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, window_, XCB_CW_EVENT_MASK, &events);
    damage_ = xcb_generate_id(c);
    xcb_damage_create(c, damage_, window_, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    tracker_.setArea({0, 0, windowWidth_, windowHeight_});
}

void X11ScreenSource::close() {
    if (connection_ && !connection_->hasError() && damage_ != 0) {
        xcb_damage_destroy(connection_->get(), damage_);
    }
    if (connection_) {
        repaints_.stop(*connection_);
    }
    damage_ = 0;
    grabber_.reset();
    windowImage_.reset();
    connection_.reset();
    ring_.clear();
    last_.reset();
    windows_.clear();
    excluded_.clear();
    vacated_.clear();
}

void X11ScreenSource::startTimer() {
    if (timer_) {
        timer_->cancel();
    }
    // Just before the timer's own start: its deadlines fall at or after each interval's start.
    slots_.restart(HostClock::now(), intervalOf(configuration_));
    timer_ = DispatchTimer::start(queue_, intervalOf(configuration_), [this] { tick(); });
}

void X11ScreenSource::failWith(const Error& error) {
    if (timer_) {
        timer_->cancel();
    }
    running_ = false;
    close();
    sink_.fail(error);
}

bool X11ScreenSource::processEvents() {
    xcb_connection_t* c = connection_->get();
    bool damaged = false;
    bool followed = false;
    for (bool caughtUp = false;; caughtUp = true) {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == 0) {
                continue; // an error of a request whose failure is handled where it matters
            }
            if (type == connection_->damageEventBase() + XCB_DAMAGE_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
                bool painted = false;
                if (repaints_.take(*connection_, *notify, painted)) {
                    if (painted) {
                        tracker_.noteChange();
                    }
                    continue;
                }
                const PixelRect area{notify->area.x, notify->area.y, notify->area.width, notify->area.height};
                vacated_.painted(VacatedPlaces::Clock::now());
                tracker_.noteDamage(window_ != XCB_WINDOW_NONE
                                        ? area
                                        : area.translated(notify->geometry.x, notify->geometry.y));
                damaged = true;
                continue;
            }
            if (connection_->randrEventBase() != 0 &&
                (type == connection_->randrEventBase() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                 type == connection_->randrEventBase() + XCB_RANDR_NOTIFY)) {
                displayDirty_ = true;
                continue;
            }
            if (window_ == XCB_WINDOW_NONE) {
                const bool exposing =
                    type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY ||
                    (type == XCB_CONFIGURE_NOTIFY &&
                     movesExcluded(reinterpret_cast<const xcb_configure_notify_event_t&>(*event)));
                exposingChanges_ += exposing ? 1 : 0;
                if (type == XCB_CONFIGURE_NOTIFY && !windowsDirty_) {
                    windowsDirty_ =
                        !followConfigure(reinterpret_cast<const xcb_configure_notify_event_t&>(*event));
                    followed = true;
                    continue;
                }
                if (type == XCB_CONFIGURE_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY ||
                    type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY ||
                    type == XCB_CIRCULATE_NOTIFY || type == XCB_PROPERTY_NOTIFY) {
                    windowsDirty_ = true;
                }
                continue;
            }
            if (!applyWindowEvent(*event)) {
                failWith(CaptureError::windowDestroyed());
                return false;
            }
        }
        if (caughtUp || !followed || windowsDirty_) {
            break;
        }
        // Moves read so far may trail the server's state, and the list must match the picture grabbed
        // next: one round trip brings in every event up to now.
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    if (damaged) {
        // Empties the damage so the next change is reported again.
        xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
    }
    return true;
}

bool X11ScreenSource::applyWindowEvent(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7f) {
    case XCB_DESTROY_NOTIFY:
        return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window != window_;
    case XCB_UNMAP_NOTIFY:
        windowMapped_ = false;
        break;
    case XCB_MAP_NOTIFY:
        windowMapped_ = true;
        tracker_.noteChange();
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (configure.window == window_ &&
            (configure.width != windowWidth_ || configure.height != windowHeight_ ||
             configure.border_width != windowBorder_)) {
            windowWidth_ = configure.width;
            windowHeight_ = configure.height;
            windowBorder_ = configure.border_width;
            tracker_.setArea({0, 0, windowWidth_, windowHeight_});
        }
        break;
    }
    default:
        break;
    }
    return true;
}

bool X11ScreenSource::movesExcluded(const xcb_configure_notify_event_t& configure) const {
    const auto window = std::ranges::find(windows_, configure.window, &NativeWindow::frame);
    return window != windows_.end() && excluded_[static_cast<size_t>(window - windows_.begin())];
}

bool X11ScreenSource::followConfigure(const xcb_configure_notify_event_t& configure) {
    const auto window = std::ranges::find(windows_, configure.window, &NativeWindow::frame);
    if (window == windows_.end()) {
        return true; // unmapped or input-only: shows nothing
    }
    if (configure.above_sibling != window->below) {
        return false; // restacked
    }
    const int border = configure.border_width;
    const PixelRect rect{configure.x, configure.y, configure.width + 2 * border,
                         configure.height + 2 * border};
    if (window->frame != window->client) {
        // A frame that changed size may hold a client of another size or place.
        if (rect.width != window->rect.width || rect.height != window->rect.height) {
            return false;
        }
        window->clientRect = window->clientRect.translated(rect.x - window->rect.x, rect.y - window->rect.y);
    } else {
        window->clientRect = rect;
    }
    if (excluded_[static_cast<size_t>(window - windows_.begin())]) {
        vacated_.left(window->rect, rect, area_, VacatedPlaces::Clock::now());
    }
    window->rect = rect;
    window->border = border;
    tracker_.noteChange();
    return true;
}

std::vector<bool> X11ScreenSource::excludedOf(const std::vector<NativeWindow>& windows) const {
    std::vector<bool> excluded;
    excluded.reserve(windows.size());
    for (const NativeWindow& window : windows) {
        excluded.push_back(filter_.excludes(window.client, window.pid.value_or(0)) ||
                           (window.frame != window.client && filter_.excludes(window.frame, 0)));
    }
    return excluded;
}

void X11ScreenSource::refreshWindows() {
    windowsDirty_ = false;
    std::vector<NativeWindow> windows = readWindows(*connection_);
    std::vector<bool> excluded = excludedOf(windows);
    if (!sameLayout(windows, excluded, windows_, excluded_)) {
        tracker_.noteChange();
    }
    watchMappedWindows(windows, excluded);
    const auto now = VacatedPlaces::Clock::now();
    for (size_t i = 0; i < windows_.size(); ++i) {
        if (!excluded_[i]) {
            continue;
        }
        const auto still = std::ranges::find(windows, windows_[i].frame, &NativeWindow::frame);
        vacated_.left(windows_[i].rect, still != windows.end() ? still->rect : PixelRect{}, area_, now);
    }
    windows_ = std::move(windows);
    excluded_ = std::move(excluded);
    background_ = backgroundPixmap(*connection_);
}

void X11ScreenSource::watchMappedWindows(const std::vector<NativeWindow>& windows,
                                         const std::vector<bool>& excluded) {
    if (windows_.empty()) {
        return; // the first list: the start watched what the redirection exposed
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        const NativeWindow& window = windows[i];
        if (excluded[i] || std::ranges::find(windows_, window.frame, &NativeWindow::frame) != windows_.end()) {
            continue;
        }
        // A window kept by exception belongs to an application left out, which fills it from its map on (the
        // board's mirror): it holds no copy, and held back, our panels' outlines showed in it until it painted.
        if (std::ranges::find(filter_.exceptedWindows(), window.client, &CaptureWindow::windowID) !=
            filter_.exceptedWindows().end()) {
            continue;
        }
        // The copy holds the excluded windows whether they lie above the new window or below it.
        std::vector<PixelRect> parts;
        const PixelRect visible = window.rect.intersected(area_);
        for (size_t j = 0; j < windows.size(); ++j) {
            const PixelRect part = excluded[j] ? visible.intersected(windows[j].rect) : PixelRect{};
            if (!part.isEmpty()) {
                parts.push_back(part);
            }
        }
        if (!parts.empty()) {
            repaints_.watchMapped(*connection_, window, std::move(parts), mappedRepaintWait);
        }
    }
}

std::optional<PictureView> X11ScreenSource::grabWindow() {
    if (!windowMapped_ || windowWidth_ <= 0 || windowHeight_ <= 0) {
        return std::nullopt;
    }
    const size_t bytes = static_cast<size_t>(windowWidth_) * static_cast<size_t>(windowHeight_) * 4;
    if (!windowImage_ || windowImage_->capacity() < bytes) {
        windowImage_.reset();
        windowImage_ = std::make_unique<ShmImage>(*connection_, bytes);
    }
    xcb_connection_t* c = connection_->get();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_composite_name_window_pixmap(c, window_, pixmap);
    const bool ok = windowImage_->read(pixmap, {windowBorder_, windowBorder_, windowWidth_, windowHeight_});
    xcb_free_pixmap(c, pixmap);
    if (!ok) {
        return std::nullopt;
    }
    const PictureView picture{windowImage_->data(), windowWidth_ * 4, windowWidth_, windowHeight_};
    for (const PixelRect& part : repaints_.unpaintedOf(window_)) {
        fillPixels(picture, part, 0xFF000000u);
    }
    // A window cut to a shape (a round panel without a compositing manager) shows only inside it; the
    // rest of its pixmap is whatever the server left there, so it becomes transparent. Its shape is in
    // the coordinates of its origin, which the picture's pixels start at.
    const auto shape = readShapes(*connection_, {window_}).front();
    pictureHasAlpha_ = windowHasAlpha_ || shape.has_value();
    if (shape) {
        cutToShape(picture, *shape, !windowHasAlpha_);
    }
    return picture;
}

bool X11ScreenSource::grabDisplay(std::optional<PictureView>& picture) {
    // A window mapped, or an excluded window moved, after the list was read and before the grab would show
    // in the picture (a new window of ours, or ours at its new place); so would a window that went from
    // beneath ours (the board's mirror as it closes): ours are painted again from the windows beneath them,
    // and a window gone has no pixels to give. The server sends the event of such a change before the grab's
    // reply, so it is already queued here: the list is followed or read again and the picture grabbed again.
    // A kept window that moves cannot show ours. A desktop where this happens during every grab gets no new
    // frame this time.
    constexpr int attempts = 3;
    if (grabHook()) {
        grabHook()();
    }
    for (int attempt = 1;; ++attempt) {
        const uint64_t changes = exposingChanges_;
        picture = grabber_->grab(windows_, excluded_, repaints_.unpainted(windows_), background_,
                                 vacated_.places(VacatedPlaces::Clock::now()));
        if (!picture) {
            return true;
        }
        if (!processEvents()) {
            return false;
        }
        if (exposingChanges_ == changes) {
            return true;
        }
        if (attempt == attempts) {
            picture.reset();
            return true;
        }
        if (windowsDirty_) {
            refreshWindows();
        }
    }
}

std::function<void()>& X11ScreenSource::grabHook() {
    static std::function<void()> hook;
    return hook;
}

PixelRect X11ScreenSource::windowOrigin() {
    xcb_connection_t* c = connection_->get();
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window_, connection_->root(), 0, 0), nullptr));
    return origin ? PixelRect{origin->dst_x, origin->dst_y, 0, 0} : PixelRect{};
}

PixelBufferRef X11ScreenSource::takeFreeBuffer(int width, int height) {
    const PixelFormat format = configuration_.pixelFormat;
    const auto fits = [&](const PixelBufferRef& b) {
        return b && b->width() == width && b->height() == height && b->format() == format;
    };
    std::erase_if(ring_, [&](const PixelBufferRef& b) { return !fits(b); });
    for (const PixelBufferRef& buffer : ring_) {
        // Held by nobody but the ring: the consumer is done with it.
        if (buffer.use_count() == 1) {
            return buffer;
        }
    }
    if (static_cast<int>(ring_.size()) >= std::max(1, configuration_.queueDepth)) {
        return nullptr;
    }
    PixelBufferRef fresh = PixelBuffer::allocate(width, height, format);
    if (fresh) {
        PixelBufferAttachments attachments;
        attachments.colorSpace = configuration_.colorSpace;
        attachments.matrix = configuration_.colorMatrix;
        attachments.videoRange = true;
        fresh->setAttachments(attachments);
        ring_.push_back(fresh);
    }
    return fresh;
}

void X11ScreenSource::deliver(const PixelBufferRef& pixels, FrameStatus status, const MediaTime& time,
                              double contentScale) {
    FrameInfo info;
    info.status = status;
    info.contentRect = QRectF(0, 0, pixels->width(), pixels->height());
    info.contentScale = contentScale;
    info.scaleFactor = filter_.pointPixelScale();
    SampleTiming timing{configuration_.minimumFrameInterval, time, MediaTime::invalid()};
    sink_.deliver(StreamOutputType::screen, SampleBuffer(pixels, timing, info));
}

void X11ScreenSource::tick() {
    if (!running_ || !connection_) {
        return;
    }
    if (connection_->hasError()) {
        failWith(CaptureError::connectionLost());
        return;
    }
    // Frames are stamped by their interval, not by when this firing got the CPU: on a busy machine that
    // varies by most of an interval, and stamps that far apart would read as frames missing in the file.
    const std::optional<MediaTime> slot = slots_.take(HostClock::now());
    if (!slot) {
        return;
    }
    if (!processEvents()) {
        return;
    }
    if (displayDirty_ && window_ == XCB_WINDOW_NONE) {
        displayDirty_ = false;
        const auto display = findDisplay(*connection_, displayID_);
        if (!display) {
            failWith(CaptureError::displayDisconnected());
            return;
        }
        if (display->rect != area_) {
            area_ = display->rect;
            grabber_.reset();
            try {
                grabber_ = std::make_unique<DisplayGrabber>(*connection_, area_);
            } catch (const Error& error) {
                failWith(error);
                return;
            }
            tracker_.setArea(area_);
        }
    }
    if (window_ == XCB_WINDOW_NONE && windowsDirty_) {
        refreshWindows();
    }
    // The tracker works in the content's coordinates: root pixels for a display, the window's own for a
    // window.
    PixelRect cursorOrigin{window_ != XCB_WINDOW_NONE ? 0 : area_.x, window_ != XCB_WINDOW_NONE ? 0 : area_.y,
                           0, 0};
    if (configuration_.showsCursor && cursor_.read(*connection_)) {
        if (window_ != XCB_WINDOW_NONE) {
            cursorOrigin = windowOrigin();
        }
        const int offsetX = window_ != XCB_WINDOW_NONE ? cursorOrigin.x : 0;
        const int offsetY = window_ != XCB_WINDOW_NONE ? cursorOrigin.y : 0;
        tracker_.noteCursor(cursor_.x() - offsetX, cursor_.y() - offsetY, cursor_.serial());
    }

    if (!tracker_.takeChanged()) {
        if (last_) {
            deliver(last_, FrameStatus::idle, *slot, 1);
        }
        return;
    }

    const int contentWidth = window_ != XCB_WINDOW_NONE ? windowWidth_ : area_.width;
    const int contentHeight = window_ != XCB_WINDOW_NONE ? windowHeight_ : area_.height;
    int width = configuration_.width > 0 ? configuration_.width : contentWidth;
    int height = configuration_.height > 0 ? configuration_.height : contentHeight;
    if (configuration_.pixelFormat == PixelFormat::nv12) {
        width = std::max(2, width & ~1);
        height = std::max(2, height & ~1);
    }
    PixelBufferRef buffer = width > 0 && height > 0 ? takeFreeBuffer(width, height) : nullptr;
    if (!buffer) {
        // Every picture is still in use downstream: this frame is dropped and the next one tries again.
        tracker_.noteChange();
        return;
    }

    std::optional<PictureView> picture;
    if (window_ != XCB_WINDOW_NONE) {
        try {
            picture = grabWindow();
        } catch (const Error& error) {
            failWith(error);
            return;
        }
    } else {
        if (!grabDisplay(picture)) {
            return;
        }
    }
    if (!picture) {
        if (connection_->hasError()) {
            failWith(CaptureError::connectionLost());
            return;
        }
        // An unmapped window or a window list that went stale: try again at the next firing.
        tracker_.noteChange();
        windowsDirty_ = true;
        if (last_) {
            deliver(last_, FrameStatus::idle, *slot, 1);
        }
        return;
    }
    if (configuration_.showsCursor && !cursor_.pixels().empty()) {
        drawCursor(*picture, cursor_.imageX() - cursorOrigin.x, cursor_.imageY() - cursorOrigin.y,
                   cursor_.pixels(), cursor_.width(), cursor_.height());
    }
    if (!converter_.convert(*picture, window_ != XCB_WINDOW_NONE && pictureHasAlpha_, *buffer)) {
        failWith(CaptureError::startFailed("no se pudo escalar la imagen."));
        return;
    }
    last_ = buffer;
    deliver(buffer, FrameStatus::complete, *slot, static_cast<double>(contentWidth) / width);
}

} // namespace zelvo::x11
