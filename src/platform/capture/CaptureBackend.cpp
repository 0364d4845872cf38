#include "platform/capture/CaptureBackend.h"

#include "platform/capture/x11/X11CaptureBackend.h"

#include <mutex>

namespace zelvo {

namespace {
std::mutex backendMutex;
std::shared_ptr<CaptureBackend> installed;
} // namespace

std::shared_ptr<CaptureBackend> CaptureBackend::current() {
    std::scoped_lock lock(backendMutex);
    if (!installed) {
        installed = std::make_shared<x11::X11CaptureBackend>();
    }
    return installed;
}

void CaptureBackend::setCurrent(std::shared_ptr<CaptureBackend> backend) {
    std::scoped_lock lock(backendMutex);
    installed = std::move(backend);
}

} // namespace zelvo
