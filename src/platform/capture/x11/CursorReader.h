#pragma once

#include "platform/capture/x11/XcbConnection.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zelvo::x11 {

// The pointer and its cursor image as XFixes reports them. Right after a cursor change XFixes may
// answer with a 1×1 image for a moment; that answer is taken only once it persists, so the picture
// keeps the previous cursor meanwhile. Lives on its source's queue.
class CursorReader {
public:
    // One round trip; false when the server gives no answer.
    bool read(XcbConnection& connection);

    // What XFixes answered, as plain values.
    struct Answer {
        int x = 0;
        int y = 0;
        int hotX = 0;
        int hotY = 0;
        int width = 0;
        int height = 0;
        uint32_t serial = 0;
        std::span<const uint32_t> pixels;
    };
    // Takes one answer (read() does this with the server's).
    void take(const Answer& answer);

    int x() const { return x_; } // pointer position, root pixels
    int y() const { return y_; }
    uint32_t serial() const { return serial_; }
    // Top-left corner of the image in root pixels.
    int imageX() const { return x_ - hotX_; }
    int imageY() const { return y_ - hotY_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint32_t>& pixels() const { return pixels_; }

    // Consecutive 1×1 answers that are taken as the real cursor (an invisible pointer).
    static constexpr int tinyAnswersTrusted = 5;

private:
    int x_ = 0;
    int y_ = 0;
    int hotX_ = 0;
    int hotY_ = 0;
    int width_ = 0;
    int height_ = 0;
    uint32_t serial_ = 0;
    int tinyAnswers_ = 0;
    std::vector<uint32_t> pixels_;
};

} // namespace zelvo::x11
