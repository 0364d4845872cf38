#pragma once

#include "platform/capture/ContentFilter.h"
#include "platform/capture/StreamConfiguration.h"
#include "platform/media/PixelBuffer.h"

#include <QFuture>

namespace zelvo {

// Single pictures of a filter's content, made by the current capture backend.
namespace ScreenshotManager {

// One picture at the configuration's size and format (cursor only when showsCursor), made on the
// capture's control threads. The future throws zelvo::Error when the capture cannot start or gives no picture
// within five seconds.
QFuture<PixelBufferRef> captureImage(const ContentFilter& filter, const StreamConfiguration& configuration);

} // namespace ScreenshotManager

} // namespace zelvo
