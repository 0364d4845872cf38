#include "platform/capture/ShareableContent.h"

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/CaptureTasks.h"
#include "platform/core/MainQueue.h"
#include "platform/geometry/Screens.h"

#include <QGuiApplication>

#include <unistd.h>

namespace zelvo {

QFuture<ShareableContent> ShareableContent::fetch() {
    // Qt knows the pixels per point; it may only be asked on the GUI thread.
    double scale = 1;
    if (qGuiApp != nullptr && MainQueue::isMainThread()) {
        if (const auto screen = Screens::main()) {
            scale = screen->scale > 0 ? screen->scale : 1;
        }
    }
    return capture_detail::runReportingErrors(
        [scale] { return CaptureBackend::current()->shareableContent(scale); });
}

std::vector<CaptureWindow> ShareableContent::ownWindows() const {
    const int64_t pid = getpid();
    std::vector<CaptureWindow> own;
    for (const CaptureWindow& window : windows) {
        if (window.owningApplication && window.owningApplication->processID == pid) {
            own.push_back(window);
        }
    }
    return own;
}

std::vector<CaptureApplication> ShareableContent::ownApplications() const {
    const int64_t pid = getpid();
    std::vector<CaptureApplication> own;
    for (const CaptureApplication& application : applications) {
        if (application.processID == pid) {
            own.push_back(application);
        }
    }
    return own;
}

} // namespace zelvo
