#include "library/BoardIllustration.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zelvo {

TEST(BoardPreviewTest, PartsKeepTheirCornersAtAnyWidth) {
    for (const double width : {520.0, 300.0, 900.0}) {
        SCOPED_TRACE(width);
        const BoardPreview::Layout parts = BoardPreview::layout(QSizeF(width, 999));
        EXPECT_EQ(parts.board, QRectF(0, 0, width, 360)) << "always 360 high";
        EXPECT_EQ(parts.toolStrip.topLeft(), QPointF(14, 14));
        EXPECT_EQ(parts.dots.topRight(), QPointF(width - 16, 16));
        EXPECT_EQ(parts.cameraBubble.bottomRight(), QPointF(width - 16, 344));
        EXPECT_EQ(parts.cameraBubble.size(), QSizeF(96, 96));
        EXPECT_EQ(parts.mindMapCentre, QPointF(width / 2 + 15, 180));
    }
}

TEST(BoardPreviewTest, DrawsTheBoardWithItsCameraBubble) {
    QImage image(520, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        BoardPreview::paint(painter, image.size());
    }
    const BoardPreview::Layout parts = BoardPreview::layout(image.size());
    const QColor board = image.pixelColor(260, 20);
    EXPECT_GT(board.lightness(), 240) << "the board is near white";
    const QColor camera = image.pixelColor(parts.cameraBubble.center().toPoint() + QPoint(30, 0));
    EXPECT_GT(camera.green(), camera.red() + 40) << "the camera bubble is green";
    const QColor pen = image.pixelColor(parts.toolStrip.topLeft().toPoint() + QPoint(10, 10));
    EXPECT_LT(pen.lightness(), 120) << "the selected pen sits on ink";
}

} // namespace zelvo
