#include "CameraTestFixture.h"
#include "PipeWireCameraFixture.h"
#include "TestSupport.h"
#include "cameras/PhoneManager.h"
#include "cameras/PhoneView.h"
#include "cameras/PhoneWindowController.h"
#include "platform/devices/PreviewSurface.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// Counts the paints of the view that show a picture it had not shown yet, the longest wait between two
// of them, and whether any said "Sin señal".
class PaintedPictures : public QObject {
public:
    PaintedPictures(PhoneView& view, std::shared_ptr<PreviewSurface> preview)
        : view_(view), preview_(std::move(preview)) {
        view_.installEventFilter(this);
        clock_.start();
    }
    int fresh = 0;
    int lost = 0;
    qint64 longestWaitMs = 0;

    qint64 waitSinceLast() const { return clock_.elapsed() - lastAt_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &view_ && event->type() == QEvent::Paint) {
            // Holding the last one keeps a new picture from taking its address.
            PixelBufferRef now = preview_->frame();
            if (now && now != last_) {
                ++fresh;
                last_ = std::move(now);
                if (fresh > 1) {
                    longestWaitMs = std::max(longestWaitMs, clock_.elapsed() - lastAt_);
                }
                lastAt_ = clock_.elapsed();
            }
            if (preview_->signalLost()) {
                ++lost;
            }
        }
        return false;
    }

private:
    PhoneView& view_;
    std::shared_ptr<PreviewSurface> preview_;
    PixelBufferRef last_;
    QElapsedTimer clock_;
    qint64 lastAt_ = 0;
};

class PhoneWindowIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::pipewireRuns()) {
            GTEST_SKIP() << "sin PipeWire (tests/harness/env --pipewire)";
        }
        test::useTestDefaults();
    }
};

} // namespace

// A capture card as the phone, in the window as the teacher sees it, plugged in and then unplugged and
// plugged in again at once: each time, from the moment the card is listed, its picture follows the card
// without stalling, and the window never says the signal is lost.
TEST_F(PhoneWindowIntegrationTest, ThePictureFollowsThePhoneWithoutStallingAfterEachPlug) {
    PhoneManager& phone = PhoneManager::shared();
    PhoneWindowController& window = PhoneWindowController::shared();
    window.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return window.panel()->isVisible() && !window.view()->connected(); }, 20s));
    for (const char* plug : {"first plug", "plugged in again"}) {
        SCOPED_TRACE(plug);
        QProcess publisher;
        ASSERT_TRUE(test::publishTestCamera(publisher, QStringLiteral("capturadora"),
                                            QStringLiteral("Capturadora HDMI")));
        ASSERT_TRUE(test::waitUntil([&] { return window.view()->connected(); }, 20s));

        PaintedPictures painted(*window.view(), phone.preview());
        ASSERT_TRUE(test::waitUntil([&] { return painted.fresh > 0; }, 20s));
        test::pump(6s);
        // The card sends 30 pictures a second; a picture that stalls waits for the session to be rebuilt,
        // about five seconds. The bound leaves a loaded machine room.
        EXPECT_GT(painted.fresh, 6);
        EXPECT_LT(std::max(painted.longestWaitMs, painted.waitSinceLast()), 3000);
        EXPECT_EQ(painted.lost, 0) << "paints with \"Sin señal\"";

        publisher.terminate();
        publisher.waitForFinished(10'000);
        ASSERT_TRUE(test::waitUntil([&] { return !window.view()->connected(); }, 20s));
    }
    window.hide();
    phone.drain();
}
