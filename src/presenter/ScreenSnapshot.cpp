#include "presenter/ScreenSnapshot.h"

#include "platform/capture/ScreenshotManager.h"
#include "platform/media/PixelBuffer.h"

#include <algorithm>

namespace zelvo {

ScreenSnapshot::ScreenSnapshot(uint32_t displayID, std::optional<uint32_t> board)
    : displayID_(displayID), board_(board) {}

std::optional<ContentFilter> ScreenSnapshot::makeFilter(const ShareableContent& content, uint32_t displayID,
                                                        std::optional<uint32_t> board) {
    if (content.displays.empty()) {
        return std::nullopt;
    }
    const auto match = std::ranges::find(content.displays, displayID, &CaptureDisplay::displayID);
    const CaptureDisplay& display = match != content.displays.end() ? *match : content.displays.front();
    std::vector<CaptureWindow> excepted;
    if (board) {
        for (const CaptureWindow& window : content.ownWindows()) {
            if (window.windowID == *board) {
                excepted.push_back(window);
            }
        }
    }
    return ContentFilter(display, content.ownApplications(), std::move(excepted));
}

StreamConfiguration ScreenSnapshot::makeConfiguration(const CaptureDisplay& display) {
    StreamConfiguration config;
    config.width = width;
    const double pointsWide = std::max(display.frame.width(), 1.0);
    config.height = std::max(static_cast<int>(display.frame.height() * width / pointsWide), 2);
    config.showsCursor = false;
    return config;
}

void ScreenSnapshot::refresh() {
    try {
        const ShareableContent content = ShareableContent::fetch().result();
        std::optional<ContentFilter> filter = makeFilter(content, displayID_, board_);
        if (!filter) {
            return;
        }
        config_ = makeConfiguration(filter->display());
        filter_ = std::move(filter);
    } catch (...) {
        // The old filter stays; the next picture tries again.
    }
}

QImage ScreenSnapshot::capture() {
    const std::lock_guard lock(mutex_);
    if (!filter_ || uses_ % refreshEvery == 0) {
        refresh();
    }
    ++uses_;
    if (!filter_ || !config_) {
        return {};
    }
    try {
        const PixelBufferRef picture = ScreenshotManager::captureImage(*filter_, *config_).result();
        if (!picture) {
            return {};
        }
        // A copy, so the capture's own buffer goes back at once.
        return PixelBuffer::image(picture).copy();
    } catch (...) {
        return {};
    }
}

} // namespace zelvo
