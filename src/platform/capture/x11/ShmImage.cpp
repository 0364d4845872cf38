#include "platform/capture/x11/ShmImage.h"

#include "platform/capture/CaptureError.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace zelvo::x11 {

ShmImage::ShmImage(XcbConnection& connection, size_t bytes) : connection_(connection), bytes_(bytes) {
    id_ = shmget(IPC_PRIVATE, bytes_, IPC_CREAT | 0600);
    if (id_ < 0) {
        throw CaptureError::startFailed("no hay memoria compartida para la imagen.");
    }
    void* address = shmat(id_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id_, IPC_RMID, nullptr);
        throw CaptureError::startFailed("no hay memoria compartida para la imagen.");
    }
    data_ = static_cast<uint8_t*>(address);
    segment_ = xcb_generate_id(connection_.get());
    xcb_generic_error_t* error =
        xcb_request_check(connection_.get(), xcb_shm_attach_checked(connection_.get(), segment_, id_, 0));
    // Marked for removal at once: the segment goes away with the last process that has it attached.
    shmctl(id_, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error);
        shmdt(data_);
        throw CaptureError::startFailed("el servidor X no acepta la memoria compartida (¿pantalla remota?).");
    }
}

ShmImage::~ShmImage() {
    if (!connection_.hasError()) {
        xcb_shm_detach(connection_.get(), segment_);
        xcb_flush(connection_.get());
    }
    shmdt(data_);
}

bool ShmImage::read(xcb_drawable_t drawable, const PixelRect& rect) {
    if (rect.isEmpty() || static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height) * 4 > bytes_) {
        return false;
    }
    xcb_connection_t* c = connection_.get();
    const auto cookie =
        xcb_shm_get_image(c, drawable, static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y),
                          static_cast<uint16_t>(rect.width), static_cast<uint16_t>(rect.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &error));
    if (error != nullptr) {
        std::free(error);
        return false;
    }
    return reply != nullptr;
}

} // namespace zelvo::x11
