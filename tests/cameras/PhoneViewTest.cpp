#include "cameras/PhoneView.h"

#include "platform/devices/PreviewSurface.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace zelvo;

namespace {

QImage picture(PhoneView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

// The body is painted once per size and drawn from then on: a view that grows, shrinks or shows the hint
// again looks as one painted afresh at that size and in that state.
TEST(PhoneView, LooksAsPaintedAfreshAfterResizesAndChanges) {
    PhoneView view(nullptr);
    view.resize(260, 520);
    const QImage first = picture(view);
    EXPECT_EQ(picture(view), first);
    EXPECT_EQ(first.pixelColor(130, 260).alpha(), 255) << "the body is opaque";
    EXPECT_EQ(first.pixelColor(1, 1).alpha(), 0) << "the corners show what lies behind";

    for (const QSize size : {QSize(200, 400), QSize(300, 640), QSize(260, 520)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        for (const bool connected : {true, false}) {
            view.setConnected(connected);
            PhoneView fresh(nullptr);
            fresh.resize(size);
            fresh.setConnected(connected);
            EXPECT_EQ(picture(view), picture(fresh));
        }
    }
    EXPECT_EQ(picture(view), first);
}

// The colour of a numbered picture's pixel: its column and row in it.
QRgb numberedPixel(int x, int y) { return qRgb(x % 256, y % 256, (x / 256) * 64 + (y / 256)); }

// A phone picture of the given size, its rows and columns numbered in its colours.
PixelBufferRef numbered(QSize size) {
    PixelBufferRef frame = PixelBuffer::allocate(size.width(), size.height(), PixelFormat::bgra);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame->data(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0));
        for (int x = 0; x < size.width(); ++x) {
            row[x] = numberedPixel(x, y);
        }
    }
    return frame;
}

// The camera is asked for frames of the size the picture shows at, on an even number of columns (the
// converter is several times slower on odd ones), keeping the phone's proportions; such a frame is shown
// pixel for pixel, not scaled again.
TEST(PhoneView, AsksForFramesOfItsPictureSizeAndShowsThemAsTheyCome) {
    const QSize phone(1080, 2340);
    auto preview = std::make_shared<PreviewSurface>();
    PhoneView view(preview);
    view.setConnected(true);
    for (const QSize size : {QSize(331, 680), QSize(248, 500), QSize(433, 900)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        preview->setFrame(numbered(phone), phone);
        QCoreApplication::processEvents();
        const QSize shown = preview->shownSize();
        const QRectF area = view.pictureRect();
        EXPECT_EQ(shown, area.size().toSize());
        EXPECT_EQ(shown.width() % 2, 0);
        EXPECT_TRUE(view.screenRect().adjusted(-1, -1, 1, 1).contains(area));
        EXPECT_NEAR(area.center().x(), view.screenRect().center().x(), 1);
        EXPECT_NEAR(shown.height() * phone.width() / double(phone.height()), shown.width(), 2);
        EXPECT_TRUE(std::abs(shown.width() - view.screenRect().width()) < 2 ||
                    std::abs(shown.height() - view.screenRect().height()) < 2)
            << "the picture fills the area one way";

        preview->setFrame(numbered(shown), phone);
        const QImage painted = picture(view);
        const QPoint at = area.topLeft().toPoint();
        int differing = 0;
        // The middle rows, clear of the rounded corners, within the smoothed edge of the picture area.
        for (int y = shown.height() / 4; y < shown.height() * 3 / 4; ++y) {
            for (int x = 1; x < shown.width() - 1; ++x) {
                differing += painted.pixel(at.x() + x, at.y() + y) != numberedPixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
