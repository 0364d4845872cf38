#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/x11/CursorReader.h"
#include "platform/capture/x11/DisplayGrabber.h"
#include "platform/capture/x11/FrameConverter.h"
#include "platform/capture/x11/FrameSlots.h"
#include "platform/capture/x11/FrameStatusTracker.h"
#include "platform/capture/x11/RepaintWatch.h"
#include "platform/capture/x11/VacatedPlaces.h"
#include "platform/capture/x11/X11Desktop.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/core/DispatchTimer.h"
#include "platform/core/SerialQueue.h"

#include <xcb/damage.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo::x11 {

// The picture of a capture stream on X11: a display (SHM grab, excluded windows painted over from
// the Composite pixmaps below them) or one window (its own Composite pixmap, with alpha, transparent
// outside its X shape). A timer at the minimum frame interval makes one frame per firing: complete when
// Damage or the pointer says the picture changed, otherwise idle with the last picture. The start waits
// briefly for the windows in the picture to repaint what the redirection exposed of them (RepaintWatch).
// All work runs on its own "zelvo.capture.x11" queue; start, stop and update wait for it there.
class X11ScreenSource final : public CaptureSource {
public:
    X11ScreenSource(ContentFilter filter, StreamConfiguration configuration, SourceSink& sink);
    ~X11ScreenSource() override;

    void start() override;
    void stop() override;
    void update(const StreamConfiguration& configuration) override;

    // For tests: called on the capture queue right before each frame's grab of a display, after the window list
    // is read. Set it while no display capture runs.
    static std::function<void()>& grabHook();

private:
    void open();
    void openDisplay();
    void openWindow();
    void close();
    void startTimer();
    void tick();
    // False once the source has failed.
    bool processEvents();
    // Follows the captured window's map state and size; false when the window was destroyed.
    bool applyWindowEvent(const xcb_generic_event_t& event);
    // A top-level window that moved or changed size in place: its entry follows the event, instead of
    // the whole list being read again (several round trips at every frame while a window moves). False
    // when the list must be read again.
    bool followConfigure(const xcb_configure_notify_event_t& configure);
    // Whether the event moves, resizes or restacks a window that the list leaves out of the picture.
    bool movesExcluded(const xcb_configure_notify_event_t& configure) const;
    // Before the redirection: follow the repaint of what excluded windows hide, and of what lies over
    // the captured window.
    void watchRepaints();
    void watchWindowRepaints();
    void refreshWindows();
    // Windows in `windows` that were not in the last list and overlap excluded ones: their new pixmaps
    // hold a copy of the screen there, excluded windows included, until their clients paint.
    void watchMappedWindows(const std::vector<NativeWindow>& windows, const std::vector<bool>& excluded);
    std::vector<bool> excludedOf(const std::vector<NativeWindow>& windows) const;
    std::optional<PictureView> grabWindow();
    // The display without the excluded windows, grabbed again while the window list changed during the grab;
    // none when the server refused the read or the list kept changing. False once the source has failed.
    bool grabDisplay(std::optional<PictureView>& picture);
    // The root position of the window's content.
    PixelRect windowOrigin();
    PixelBufferRef takeFreeBuffer(int width, int height);
    void deliver(const PixelBufferRef& pixels, FrameStatus status, const MediaTime& time,
                 double contentScale);
    void failWith(const Error& error);

    const ContentFilter filter_;
    SourceSink& sink_;
    StreamConfiguration configuration_;

    std::unique_ptr<XcbConnection> connection_;
    xcb_damage_damage_t damage_ = 0;
    std::unique_ptr<DisplayGrabber> grabber_;
    std::unique_ptr<ShmImage> windowImage_;
    FrameStatusTracker tracker_;
    CursorReader cursor_;
    FrameConverter converter_;
    FrameSlots slots_;

    // Display capture.
    uint32_t displayID_ = 0;
    PixelRect area_;
    bool windowsDirty_ = true;
    bool displayDirty_ = false;
    // Maps of top-level windows and moves of excluded ones seen so far: changes that can put ours in a picture.
    uint64_t exposingChanges_ = 0;
    std::vector<NativeWindow> windows_;
    std::vector<bool> excluded_;
    xcb_pixmap_t background_ = XCB_PIXMAP_NONE;
    RepaintWatch repaints_;
    VacatedPlaces vacated_;

    // Window capture.
    xcb_window_t window_ = XCB_WINDOW_NONE;
    bool windowMapped_ = false;
    int windowWidth_ = 0;
    int windowHeight_ = 0;
    int windowBorder_ = 0;
    bool windowHasAlpha_ = false;
    // The last window picture's alpha is real: the window has an alpha channel or a shape.
    bool pictureHasAlpha_ = false;

    std::vector<PixelBufferRef> ring_;
    PixelBufferRef last_;
    bool running_ = false;

    // Declared last: destroyed first, so no firing outlives the members it reads; the queue itself
    // outlives the timer.
    SerialQueue queue_{"zelvo.capture.x11"};
    std::unique_ptr<DispatchTimer> timer_;
};

} // namespace zelvo::x11
