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
    x_ = reply->x;
    y_ = reply->y;
    const bool tiny = reply->width <= 1 && reply->height <= 1;
    tinyAnswers_ = tiny ? tinyAnswers_ + 1 : 0;
    if (tiny && !pixels_.empty() && tinyAnswers_ < tinyAnswersTrusted) {
        return true;
    }
    serial_ = reply->cursor_serial;
    hotX_ = reply->xhot;
    hotY_ = reply->yhot;
    width_ = reply->width;
    height_ = reply->height;
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    pixels_.assign(image, image + count);
    return true;
}

} // namespace zelvo::x11
