#include "DesktopBeneath.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zelvo::test {
namespace {

using namespace std::chrono_literals;

xcb_connection_t* qtConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_screen_t* firstScreen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

// An unmanaged window of one colour over the whole screen.
class Curtain : public QWidget {
public:
    explicit Curtain(QColor colour) : colour_(colour) {
        setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

} // namespace

const char* beneathName(Beneath beneath) {
    switch (beneath) {
    case Beneath::rootPicture:
        return "fondo-con-imagen";
    case Beneath::rootColour:
        return "fondo-de-un-color";
    case Beneath::desktopWindow:
        return "ventana-de-escritorio";
    }
    return "";
}

std::optional<Beneath> beneathNamed(const std::string& name) {
    for (const Beneath beneath : {Beneath::rootPicture, Beneath::rootColour, Beneath::desktopWindow}) {
        if (name == beneathName(beneath)) {
            return beneath;
        }
    }
    return std::nullopt;
}

QColor plainRootColour() { return QColor(40, 160, 90); }

void setRootPicture(const QImage& picture) {
    xcb_connection_t* c = qtConnection();
    xcb_screen_t* screen = firstScreen(c);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, static_cast<uint16_t>(picture.width()),
                      static_cast<uint16_t>(picture.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // Strips small enough for a request without BIG-REQUESTS.
    const int rows = 32;
    for (int y = 0; y < rgb.height(); y += rows) {
        const int count = std::min(rows, rgb.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(rgb.width()),
                      static_cast<uint16_t>(count), 0, static_cast<int16_t>(y), 0, screen->root_depth,
                      static_cast<uint32_t>(rgb.bytesPerLine() * count), rgb.constScanLine(y));
    }
    xcb_free_gc(c, gc);
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atomNamed(c, "_XROOTPMAP_ID"), XCB_ATOM_PIXMAP,
                        32, 1, &pixmap);
    xcb_flush(c);
}

void setRootColour(QColor colour) {
    xcb_connection_t* c = qtConnection();
    xcb_screen_t* screen = firstScreen(c);
    const uint32_t pixel = colour.rgb() & 0xFFFFFFu;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_delete_property(c, screen->root, atomNamed(c, "_XROOTPMAP_ID"));
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_flush(c);
}

bool compositingManagerRuns() {
    xcb_connection_t* c = qtConnection();
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atomNamed(c, "_NET_WM_CM_S0")), nullptr);
    const bool runs = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return runs;
}

QImage screenNow() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage settledScreen() {
    const QColor colour(12, 34, 56);
    Curtain curtain(colour);
    const QPoint middle = curtain.geometry().center();
    curtain.show();
    EXPECT_TRUE(waitUntil([&] { return screenNow().pixel(middle) == colour.rgb(); }, 20s));
    curtain.hide();
    EXPECT_TRUE(waitUntil([&] { return screenNow().pixel(middle) != colour.rgb(); }, 20s));
    QImage last;
    QImage now = screenNow();
    waitUntil(
        [&] {
            pump(300ms);
            last = std::exchange(now, screenNow());
            return last == now;
        },
        20s);
    return now;
}

std::string combinationName(Beneath beneath) {
    const char* wm = std::getenv("ZELVO_TEST_WM");
    return (wm == nullptr || *wm == 0 ? std::string("sin-gestor") : std::string(wm)) +
           (compositingManagerRuns() ? "+compositor" : "") + "/" + beneathName(beneath);
}

} // namespace zelvo::test
