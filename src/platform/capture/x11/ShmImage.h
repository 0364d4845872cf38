#pragma once

#include "platform/capture/x11/ExclusionPlan.h"
#include "platform/capture/x11/XcbConnection.h"

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>

namespace zelvo::x11 {

// A shared-memory segment the X server writes pictures into: one ZPixmap read of 32 bits per pixel,
// rows of width × 4 bytes. Used on its owner's queue only.
class ShmImage {
public:
    // Throws zelvo::Error when the segment cannot be made or attached.
    ShmImage(XcbConnection& connection, size_t bytes);
    ~ShmImage();
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    size_t capacity() const { return bytes_; }
    uint8_t* data() { return data_; }
    // Reads `rect` of the drawable (its own coordinates) into the segment. False when the server
    // refuses (the drawable is gone or the rectangle lies outside it).
    bool read(xcb_drawable_t drawable, const PixelRect& rect);

private:
    XcbConnection& connection_;
    size_t bytes_;
    int id_ = -1;
    uint8_t* data_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
};

} // namespace zelvo::x11
