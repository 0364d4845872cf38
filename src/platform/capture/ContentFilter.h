#pragma once

#include "platform/capture/ShareableContent.h"

#include <vector>

namespace zelvo {

// What a capture stream shows: a display, with some windows left out of the picture, or one window
// alone, independent of the desktop around it. A value; any thread.
class ContentFilter {
public:
    enum class Kind { display, window };

    // The display without the given windows.
    ContentFilter(const CaptureDisplay& display, std::vector<CaptureWindow> excludingWindows);
    // The display without any window of the given applications, except the excepted windows. Windows
    // those applications open later are left out as well.
    ContentFilter(const CaptureDisplay& display, std::vector<CaptureApplication> excludingApplications,
                  std::vector<CaptureWindow> exceptingWindows);
    // One window alone, with its alpha, at its own pixel size.
    explicit ContentFilter(const CaptureWindow& window);

    Kind kind() const { return kind_; }
    // The display of a display filter (empty for a window filter).
    const CaptureDisplay& display() const { return display_; }
    // The window of a window filter (empty for a display filter).
    const CaptureWindow& window() const { return window_; }
    const std::vector<CaptureWindow>& excludedWindows() const { return excludedWindows_; }
    const std::vector<CaptureApplication>& excludedApplications() const { return excludedApplications_; }
    const std::vector<CaptureWindow>& exceptedWindows() const { return exceptedWindows_; }

    // Pixels per point of the content.
    double pointPixelScale() const;
    // The captured area in global points.
    Rect contentRect() const;

    // Whether a window (by X11 id and owning process, 0 when unknown) is left out of a display picture.
    bool excludes(uint32_t windowID, int64_t processID) const;

private:
    Kind kind_;
    CaptureDisplay display_;
    CaptureWindow window_;
    std::vector<CaptureWindow> excludedWindows_;
    std::vector<CaptureApplication> excludedApplications_;
    std::vector<CaptureWindow> exceptedWindows_;
};

} // namespace zelvo
