#pragma once

#include "platform/geometry/Geometry.h"

#include <QFuture>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// One display that can be captured. displayID is the RandR output id (the same number as
// Screen::displayID); frame is in global points, y up; width and height are the frame's size in
// whole points, pixelWidth and pixelHeight the display's size in pixels.
struct CaptureDisplay {
    uint32_t displayID = 0;
    Rect frame;
    int width = 0;
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    double scale = 1; // pixels per point

    bool operator==(const CaptureDisplay&) const = default;
};

// A running program that owns windows, known by its process id (_NET_WM_PID of its windows).
struct CaptureApplication {
    int64_t processID = 0;

    bool operator==(const CaptureApplication&) const = default;
};

// A top-level window: windowID is the X11 id of the application's window (what Qt's winId() gives);
// frame is in global points, y up; scale is the pixels per point of the display it is on.
struct CaptureWindow {
    uint32_t windowID = 0;
    Rect frame;
    std::optional<CaptureApplication> owningApplication;
    bool isOnScreen = true;
    double scale = 1;

    bool operator==(const CaptureWindow&) const = default;
};

// What can be captured right now: the displays, the on-screen windows (bottom to top) and the
// programs that own them. A value; any thread.
struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;
    std::vector<CaptureApplication> applications;

    // Asks the current capture backend, on capture's control threads. Desktop windows are included and
    // only on-screen windows are listed. Points follow Qt's pixels per point of the primary screen when
    // called on the GUI thread (one scale for all screens), else one pixel per point. The future throws
    // zelvo::Error (CaptureError::userDeclined when there is no usable X11 display). Await it with
    // co_await on the GUI thread, or wait for it on a pool thread.
    static QFuture<ShareableContent> fetch();

    // The windows and the application of this process.
    std::vector<CaptureWindow> ownWindows() const;
    std::vector<CaptureApplication> ownApplications() const;
};

} // namespace zelvo
