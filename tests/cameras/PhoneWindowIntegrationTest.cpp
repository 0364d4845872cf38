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
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <memory>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// One clock for the window's paints and the reference's pictures.
qint64 nowMs() {
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return clock.elapsed();
}

// When the view painted a picture it had not shown yet, and when it said "Sin señal".
class PaintedPictures : public QObject {
public:
    PaintedPictures(PhoneView& view, std::shared_ptr<PreviewSurface> preview)
        : view_(view), preview_(std::move(preview)) {
        view_.installEventFilter(this);
    }
    std::vector<qint64> fresh;
    std::vector<qint64> lost;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &view_ && event->type() == QEvent::Paint) {
            // Holding the last one keeps a new picture from taking its address.
            PixelBufferRef now = preview_->frame();
            if (now && now != last_) {
                fresh.push_back(nowMs());
                last_ = std::move(now);
            }
            if (preview_->signalLost()) {
                lost.push_back(nowMs());
            }
        }
        return false;
    }

private:
    PhoneView& view_;
    std::shared_ptr<PreviewSurface> preview_;
    PixelBufferRef last_;
};

// A second consumer of the same camera, which tells when the camera itself sends pictures: on a loaded
// machine the test camera can stop serving everyone for seconds, which no window can be blamed for.
class CameraReference : public QObject {
public:
    explicit CameraReference(const QString& node) {
        connect(&process_, &QProcess::readyReadStandardOutput, this, [this] {
            const qint64 at = nowMs();
            for (qsizetype n = process_.readAllStandardOutput().count("chain"); n > 0; --n) {
                pictures_.push_back(at);
            }
        });
        process_.start("gst-launch-1.0", {"-v", "pipewiresrc", "target-object=" + node, "always-copy=true",
                                          "!", "video/x-raw,format=NV12", "!", "fakesink", "silent=false"});
    }
    ~CameraReference() override {
        process_.terminate();
        process_.waitForFinished(10'000);
    }
    bool started() { return process_.waitForStarted(10'000); }
    // The pictures the camera sent within (from, to].
    int sentBetween(qint64 from, qint64 to) const {
        return static_cast<int>(std::count_if(pictures_.begin(), pictures_.end(),
                                              [&](qint64 at) { return at > from && at <= to; }));
    }

private:
    QProcess process_;
    std::vector<qint64> pictures_;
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
// without stalling, and the window never says the signal is lost, while the card sends pictures.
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
        // Linked in the card's first moments, the reference could keep the card from serving anyone; the
        // window opens the card once it has been listed for a second.
        test::pump(1500ms);
        CameraReference reference(QStringLiteral("capturadora"));
        ASSERT_TRUE(reference.started());
        const qint64 watchedFrom = nowMs();
        // On a loaded machine the card itself can send nothing for many seconds: a window without a picture
        // is judged below, against what the card sent meanwhile.
        test::waitUntil([&] { return !painted.fresh.empty(); }, 20s);
        test::pump(6s);
        // The card sends 30 pictures a second; a picture that stalls waits for the session to be rebuilt,
        // about five seconds. A wait of 3 s counts while the card sent a second's worth meanwhile, and so
        // does "Sin señal" after such 3 s.
        std::vector<qint64> waits{watchedFrom};
        std::copy_if(painted.fresh.begin(), painted.fresh.end(), std::back_inserter(waits),
                     [&](qint64 at) { return at > watchedFrom; });
        waits.push_back(nowMs());
        std::cout << plug << ": " << waits.size() - 2 << " pictures painted, " << reference.sentBetween(watchedFrom, waits.back())
                  << " sent by the card" << std::endl;
        for (size_t i = 1; i < waits.size(); ++i) {
            const int sent = reference.sentBetween(waits[i - 1], waits[i]);
            EXPECT_FALSE(waits[i] - waits[i - 1] >= 3000 && sent >= 30)
                << "no new picture for " << waits[i] - waits[i - 1] << " ms while the card sent " << sent;
        }
        for (const qint64 at : painted.lost) {
            if (at <= watchedFrom) {
                continue;
            }
            const int sent = reference.sentBetween(at - 3000, at);
            EXPECT_LT(sent, 30) << "\"Sin señal\" while the card sent " << sent << " pictures in 3 s";
        }

        publisher.terminate();
        publisher.waitForFinished(10'000);
        ASSERT_TRUE(test::waitUntil([&] { return !window.view()->connected(); }, 20s));
    }
    window.hide();
    phone.drain();
}
