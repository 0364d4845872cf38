#include "cameras/BubbleController.h"
#include "cameras/BubblePresenterCamera.h"
#include "cameras/CameraManager.h"
#include "settings/Prefs.h"

#include "CameraTestFixture.h"

#include <gtest/gtest.h>

using namespace zelvo;

TEST(BubblePresenterCameraTest, PassesTheBubbleAndItsPictureThrough) {
    test::useTestDefaults();
    Prefs::shared().bubbleShape = BubbleShape::circle;
    Prefs::shared().mirror = true;
    BubbleController& bubble = BubbleController::shared();
    BubblePresenterCamera& camera = BubblePresenterCamera::shared();
    bubble.show();

    const auto bubbleInfo = camera.captureInfo();
    ASSERT_TRUE(bubbleInfo.has_value());
    EXPECT_EQ(bubbleInfo->rect, bubble.panel().frame().insetBy(15, 15));
    EXPECT_TRUE(bubbleInfo->circle);
    camera.setCoveredByPresenter(true);
    EXPECT_TRUE(bubble.isCovered());
    EXPECT_FALSE(camera.captureInfo().has_value());
    EXPECT_TRUE(camera.captureInfoIgnoringCover().has_value());
    camera.setCoveredByPresenter(false);

    // A frame with a red left and a blue right half, shown mirrored.
    auto frame = PixelBuffer::allocate(8, 2, PixelFormat::bgra);
    QImage image = PixelBuffer::image(frame);
    image.fill(Qt::blue);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            image.setPixelColor(x, y, Qt::red);
        }
    }
    CameraManager::shared().preview()->setFrame(frame);
    const PresenterCamera::Picture picture = camera.lendPreview();
    EXPECT_TRUE(bubble.view().isLent());
    EXPECT_EQ(picture().pixelColor(0, 0), QColor(Qt::blue));
    camera.takeBackPreview();
    EXPECT_FALSE(bubble.view().isLent());
    CameraManager::shared().preview()->setFrame(nullptr);
    bubble.hide();
}
