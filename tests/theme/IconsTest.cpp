#include "theme/Icons.h"

#include <QImage>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(IconsTest, EverySymbolRendersInItsTint) {
    const QColor tint(229, 72, 77);
    for (const char* name : {"record.circle", "pause.fill", "play.fill", "stop.fill", "bookmark.fill", "gearshape",
                             "folder", "scissors", "trash", "doc.on.doc", "link", "xmark", "checkmark"}) {
        SCOPED_TRACE(name);
        const QPixmap pixmap = Icons::pixmap(name, tint, QSize(24, 24), 2.0);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(48, 48));
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(24, 24));
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        int covered = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() >= 128) {
                    ++covered;
                    ASSERT_NEAR(pixel.red(), tint.red(), 2);
                    ASSERT_NEAR(pixel.green(), tint.green(), 2);
                    ASSERT_NEAR(pixel.blue(), tint.blue(), 2);
                }
            }
        }
        EXPECT_GT(covered, 48 * 48 / 20);
        EXPECT_FALSE(Icons::icon(name, tint, QSize(16, 16)).isNull());
    }
}

TEST(IconsTest, UnknownOrUnsafeNamesGiveNothing) {
    EXPECT_TRUE(Icons::pixmap("no.such.symbol", Qt::white, QSize(16, 16)).isNull());
    EXPECT_TRUE(Icons::pixmap("../icons/xmark", Qt::white, QSize(16, 16)).isNull());
    EXPECT_TRUE(Icons::pixmap("", Qt::white, QSize(16, 16)).isNull());
    EXPECT_TRUE(Icons::icon("no.such.symbol", Qt::white, QSize(16, 16)).isNull());
}

} // namespace
} // namespace zelvo
