#include "cameras/PhoneView.h"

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

} // namespace
