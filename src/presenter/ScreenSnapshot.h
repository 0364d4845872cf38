#pragma once

#include "platform/capture/ContentFilter.h"
#include "platform/capture/StreamConfiguration.h"

#include <QImage>

#include <cstdint>
#include <mutex>
#include <optional>

namespace zelvo {

// Small pictures (640 pixels wide) of one display with every window of this program left out, except
// the whiteboard's mirror window. capture() blocks and is meant for a pool thread; calls are served one
// at a time, and only they touch the filter, the configuration and the count of pictures taken.
class ScreenSnapshot {
public:
    static constexpr int width = 640;
    // The filter is made again for the 1st, 6th, 11th … picture, so windows opened or closed since
    // are taken into account.
    static constexpr int refreshEvery = 5;

    ScreenSnapshot(uint32_t displayID, std::optional<uint32_t> board);

    // One picture; a null image when the display or the picture cannot be had.
    QImage capture();

    // The display with this program's windows removed, except the window `board` when it is listed;
    // the display is the one with `displayID`, else the first one. None without any display.
    static std::optional<ContentFilter> makeFilter(const ShareableContent& content, uint32_t displayID,
                                                   std::optional<uint32_t> board);
    // 640 pixels wide, as high as the display's proportions give (at least 2), without the cursor.
    static StreamConfiguration makeConfiguration(const CaptureDisplay& display);

private:
    void refresh();

    const uint32_t displayID_;
    const std::optional<uint32_t> board_;
    std::mutex mutex_; // held for a whole capture: serialises the pictures
    std::optional<ContentFilter> filter_;
    std::optional<StreamConfiguration> config_;
    int uses_ = 0;
};

} // namespace zelvo
