#include "platform/capture/x11/CursorReader.h"

#include <xcb/xfixes.h>

namespace zelvo::x11 {

bool CursorReader::read(XcbConnection& connection) {
    xcb_connection_t* c = connection.get();
    Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply) {
        return false;
    }
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    take({reply->x, reply->y, reply->xhot, reply->yhot, reply->width, reply->height, reply->cursor_serial,
          std::span<const uint32_t>(image, static_cast<size_t>(count))});
    return true;
}

void CursorReader::take(const Answer& answer) {
    x_ = answer.x;
    y_ = answer.y;
    const bool tiny = answer.width <= 1 && answer.height <= 1;
    tinyAnswers_ = tiny ? tinyAnswers_ + 1 : 0;
    if (tiny && !pixels_.empty() && tinyAnswers_ < tinyAnswersTrusted) {
        return;
    }
    serial_ = answer.serial;
    hotX_ = answer.hotX;
    hotY_ = answer.hotY;
    width_ = answer.width;
    height_ = answer.height;
    pixels_.assign(answer.pixels.begin(), answer.pixels.end());
}

} // namespace zelvo::x11
