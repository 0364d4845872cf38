#include "platform/capture/ContentFilter.h"

#include <algorithm>

namespace zelvo {

ContentFilter::ContentFilter(const CaptureDisplay& display, std::vector<CaptureWindow> excludingWindows)
    : kind_(Kind::display), display_(display), excludedWindows_(std::move(excludingWindows)) {}

ContentFilter::ContentFilter(const CaptureDisplay& display,
                             std::vector<CaptureApplication> excludingApplications,
                             std::vector<CaptureWindow> exceptingWindows)
    : kind_(Kind::display), display_(display), excludedApplications_(std::move(excludingApplications)),
      exceptedWindows_(std::move(exceptingWindows)) {}

ContentFilter::ContentFilter(const CaptureWindow& window) : kind_(Kind::window), window_(window) {}

double ContentFilter::pointPixelScale() const {
    return kind_ == Kind::display ? display_.scale : window_.scale;
}

Rect ContentFilter::contentRect() const {
    return kind_ == Kind::display ? display_.frame : window_.frame;
}

bool ContentFilter::excludes(uint32_t windowID, int64_t processID) const {
    if (kind_ != Kind::display) {
        return false;
    }
    const auto sameWindow = [windowID](const CaptureWindow& w) { return w.windowID == windowID; };
    if (std::ranges::any_of(excludedWindows_, sameWindow)) {
        return true;
    }
    if (processID == 0) {
        return false;
    }
    const bool ownedByExcluded = std::ranges::any_of(
        excludedApplications_, [processID](const CaptureApplication& a) { return a.processID == processID; });
    return ownedByExcluded && !std::ranges::any_of(exceptedWindows_, sameWindow);
}

} // namespace zelvo
