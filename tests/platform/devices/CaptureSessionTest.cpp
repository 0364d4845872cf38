#include "platform/devices/CaptureSession.h"
#include "platform/devices/DeviceDiscovery.h"
#include "platform/devices/PreviewSurface.h"
#include "platform/devices/SyntheticDeviceProvider.h"

#include "TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <tuple>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

const CaptureDevice camera{"cam_prueba", "Cámara de prueba", DeviceKind::video};
const CaptureDevice microphone{"mic_prueba", "Micrófono de prueba", DeviceKind::audio};

class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        devices = std::make_shared<SyntheticDeviceProvider>();
        devices->setCameras({camera});
        devices->setMicrophones({microphone});
        DeviceDiscovery::setProvider(devices);
    }
    void TearDown() override { DeviceDiscovery::setProvider(nullptr); }

    std::shared_ptr<SyntheticDeviceProvider> devices;
};

// Every byte of plane `plane`, row by row, without the padding.
std::vector<uint8_t> planeBytes(const PixelBuffer& buffer, int plane, int bytesPerSample) {
    std::vector<uint8_t> bytes;
    const int rowBytes = buffer.planeWidth(plane) * bytesPerSample;
    for (int row = 0; row < buffer.planeHeight(plane); ++row) {
        const uint8_t* start = buffer.data(plane) + static_cast<std::ptrdiff_t>(row) * buffer.stride(plane);
        bytes.insert(bytes.end(), start, start + rowBytes);
    }
    return bytes;
}

} // namespace

TEST_F(CaptureSessionTest, CameraPictureReachesThePreview) {
    CaptureSession session;
    int announced = 0;
    QObject::connect(session.preview().get(), &PreviewSurface::frameChanged, [&] { ++announced; });
    session.setInputs(camera, std::nullopt);
    ASSERT_TRUE(session.hasVideoInput());
    EXPECT_FALSE(session.hasAudioInput());
    session.startRunning();
    EXPECT_TRUE(session.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 10s));
    const PixelBufferRef frame = session.preview()->frame();
    EXPECT_EQ(frame->format(), PixelFormat::bgra);
    EXPECT_EQ(frame->width(), 640);
    EXPECT_EQ(frame->height(), 360);
    EXPECT_TRUE(test::waitUntil([&] { return announced > 0; }, 5s));

    session.stopRunning();
    EXPECT_FALSE(session.isRunning());
    session.removeInputs();
    EXPECT_FALSE(session.hasInputs());
    EXPECT_EQ(session.preview()->frame(), nullptr);
}

// The test camera's colour bars (640 × 360, seven full bars) come cropped to the middle square and
// scaled to the size the preview is shown at, in their colours.
TEST_F(CaptureSessionTest, PreviewComesCroppedAndScaledToItsShownSize) {
    CaptureSession session;
    session.preview()->setShownSize(QSize(90, 90));
    session.setInputs(camera, std::nullopt);
    session.startRunning();
    ASSERT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 10s));
    const PixelBufferRef frame = session.preview()->frame();
    ASSERT_EQ(frame->format(), PixelFormat::bgra);
    EXPECT_EQ(QSize(frame->width(), frame->height()), QSize(90, 90));
    const QImage picture = PixelBuffer::image(frame);
    // The kept part is columns 140 to 500 of the bars white, yellow, cyan, green, magenta, red and blue.
    const struct {
        int x;
        QRgb colour;
    } bars[] = {{5, qRgb(255, 255, 0)},
                {20, qRgb(0, 255, 255)},
                {45, qRgb(0, 255, 0)},
                {68, qRgb(255, 0, 255)},
                {85, qRgb(255, 0, 0)}};
    for (const auto& bar : bars) {
        SCOPED_TRACE(bar.x);
        const QRgb seen = picture.pixel(bar.x, 10);
        EXPECT_NEAR(qRed(seen), qRed(bar.colour), 24);
        EXPECT_NEAR(qGreen(seen), qGreen(bar.colour), 24);
        EXPECT_NEAR(qBlue(seen), qBlue(bar.colour), 24);
        EXPECT_EQ(qAlpha(seen), 255);
    }
    session.preview()->setShownSize(QSize());
    EXPECT_TRUE(test::waitUntil([&] { return session.preview()->frame()->width() == 640; }, 10s));
    EXPECT_EQ(session.preview()->frame()->height(), 360);
    session.stopRunning();
}

// A camera that went away is opened again only once it has stayed listed for a moment, and the session
// keeps its frame output across the rebuild.
TEST_F(CaptureSessionTest, ARunningSessionReopensAReturningCameraOnlyOnceItStayedListed) {
    CaptureSession session;
    session.setInputs(camera, std::nullopt);
    session.startRunning();
    ASSERT_TRUE(session.attachFrameOutput(false));
    ASSERT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 10s));

    devices->setCameras({});
    EXPECT_FALSE(session.restart());
    devices->setCameras({camera});
    EXPECT_FALSE(session.restart()) << "listed again only now";
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(test::waitUntil([&] { return session.restart(); }, 10s));
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(session.frameOutputAttached());
    session.stopRunning();
}

TEST_F(CaptureSessionTest, DevicesThatCannotBeOpenedAreLeftOut) {
    const CaptureDevice unknownCamera{"cam_ausente", "Ausente", DeviceKind::video};
    const CaptureDevice unknownMic{"mic_ausente", "Ausente", DeviceKind::audio};
    struct Case {
        std::optional<CaptureDevice> camera;
        std::optional<CaptureDevice> mic;
        bool video;
        bool audio;
    };
    const Case cases[] = {
        {unknownCamera, microphone, false, true},
        {camera, unknownMic, true, false},
        {unknownCamera, unknownMic, false, false},
        {std::nullopt, std::nullopt, false, false},
    };
    CaptureSession session;
    for (const Case& c : cases) {
        session.setInputs(c.camera, c.mic);
        EXPECT_EQ(session.hasVideoInput(), c.video);
        EXPECT_EQ(session.hasAudioInput(), c.audio);
        // Without a camera there is nothing to tap.
        EXPECT_EQ(session.attachFrameOutput(false), c.video);
        session.detachFrameOutput();
    }
}

TEST_F(CaptureSessionTest, MicrophoneReportsItsPower) {
    // The test tone at volume 0.3 is about -13 dB; at 0 the synthetic microphone is silent.
    const std::tuple<double, double, double> cases[] = {{0.3, -30, 0}, {0.0, -1e9, -60}};
    for (const auto& [volume, low, high] : cases) {
        CaptureSession::setSyntheticMicrophoneVolume(volume);
        std::atomic<int> reports{0};
        std::atomic<double> power{1};
        CaptureSession session;
        session.setLevelHandler([&](double p) {
            power = p;
            ++reports;
        });
        session.setInputs(std::nullopt, microphone);
        ASSERT_TRUE(session.hasAudioInput());
        EXPECT_FALSE(session.hasVideoInput());
        session.startRunning();
        ASSERT_TRUE(test::waitUntil([&] { return reports >= 3; }, 10s));
        EXPECT_GT(power.load(), low) << volume;
        EXPECT_LT(power.load(), high) << volume;
    }
    CaptureSession::setSyntheticMicrophoneVolume(0);
}

TEST_F(CaptureSessionTest, FrameOutputDeliversNV12OnlyWhileAttached) {
    // What the handler touches outlives the session, whose streaming threads call it until it is gone.
    std::mutex mutex;
    std::vector<PixelBufferRef> frames;
    CaptureSession session;
    session.setFrameHandler([&](PixelBufferRef frame) {
        std::lock_guard lock(mutex);
        frames.push_back(std::move(frame));
    });
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return frames.size();
    };
    session.setInputs(camera, std::nullopt);
    session.startRunning();
    ASSERT_TRUE(test::waitUntil([&] { return session.preview()->frame() != nullptr; }, 10s));
    test::pump(200ms);
    EXPECT_EQ(count(), 0u);

    ASSERT_TRUE(session.attachFrameOutput(false));
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 2; }, 10s));
    PixelBufferRef plain;
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(frames[0]->format(), PixelFormat::nv12);
        EXPECT_EQ(frames[0]->width(), 640);
        EXPECT_EQ(frames[0]->height(), 360);
        plain = frames.back();
    }

    // Mirrored: the colour bars of the test picture, flipped.
    session.detachFrameOutput();
    session.attachFrameOutput(true);
    {
        std::lock_guard lock(mutex);
        frames.clear();
    }
    ASSERT_TRUE(test::waitUntil([&] { return count() >= 3; }, 10s));
    std::lock_guard lock(mutex);
    const PixelBuffer& mirrored = *frames.back();
    const int row = 20;
    const uint8_t* plainRow = plain->data(0) + row * plain->stride(0);
    const uint8_t* mirroredRow = mirrored.data(0) + row * mirrored.stride(0);
    std::vector<uint8_t> expected(plainRow, plainRow + 640);
    std::reverse(expected.begin(), expected.end());
    EXPECT_NE(std::vector<uint8_t>(plainRow, plainRow + 640), expected);
    EXPECT_EQ(std::vector<uint8_t>(mirroredRow, mirroredRow + 640), expected);
}

TEST(MirroredCopyTest, FlipsEachRowKeepingSamplesWhole) {
    // BGRA: pixels 0..3 of one row; NV12: luma bytes and CbCr pairs.
    auto bgra = PixelBuffer::allocate(4, 1, PixelFormat::bgra);
    for (int x = 0; x < 4; ++x) {
        const uint8_t pixel[4] = {uint8_t(x), uint8_t(10 + x), uint8_t(20 + x), 255};
        std::memcpy(bgra->data() + x * 4, pixel, 4);
    }
    const auto flippedBGRA = mirroredCopy(*bgra);
    EXPECT_EQ(planeBytes(*flippedBGRA, 0, 4),
              (std::vector<uint8_t>{3, 13, 23, 255, 2, 12, 22, 255, 1, 11, 21, 255, 0, 10, 20, 255}));

    auto nv12 = PixelBuffer::allocate(4, 2, PixelFormat::nv12);
    nv12->setAttachments({ColorSpace::bt709, YCbCrMatrix::bt601, false});
    const uint8_t luma[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int row = 0; row < 2; ++row) {
        std::memcpy(nv12->data(0) + row * nv12->stride(0), luma + row * 4, 4);
    }
    const uint8_t chroma[4] = {100, 200, 101, 201};
    std::memcpy(nv12->data(1), chroma, 4);
    const auto flippedNV12 = mirroredCopy(*nv12);
    EXPECT_EQ(planeBytes(*flippedNV12, 0, 1), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(planeBytes(*flippedNV12, 1, 2), (std::vector<uint8_t>{101, 201, 100, 200}));
    EXPECT_EQ(flippedNV12->attachments(), nv12->attachments());
}

TEST(PreviewSurfaceTest, PaintsFilledCentredAndMirroredOnRequest) {
    // Left half red, right half blue, with a green band at top and bottom that an aspect fill into a
    // wide target must crop away.
    auto frame = PixelBuffer::allocate(40, 40, PixelFormat::bgra);
    QImage picture = PixelBuffer::image(frame);
    picture.fill(Qt::green);
    {
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 10, 20, 20), Qt::red);
        painter.fillRect(QRect(20, 10, 20, 20), Qt::blue);
    }
    PreviewSurface surface;
    surface.setFrame(frame);

    struct Case {
        bool mirrored;
        QColor left;
        QColor right;
    };
    for (const Case& c : {Case{false, Qt::red, Qt::blue}, Case{true, Qt::blue, Qt::red}}) {
        surface.setMirrored(c.mirrored);
        QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::black);
        QPainter painter(&target);
        surface.paint(painter, QRectF(0, 0, 200, 100));
        painter.end();
        EXPECT_EQ(target.pixelColor(5, 2), c.left) << c.mirrored;
        EXPECT_EQ(target.pixelColor(195, 97), c.right) << c.mirrored;
        const QImage shown = surface.picture();
        EXPECT_EQ(shown.pixelColor(2, 20), c.left) << c.mirrored;
        EXPECT_EQ(shown.pixelColor(37, 20), c.right) << c.mirrored;
    }

    surface.setFrame(nullptr);
    EXPECT_TRUE(surface.picture().isNull());
    QImage empty(20, 20, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::black);
    QPainter painter(&empty);
    surface.paint(painter, QRectF(0, 0, 20, 20));
    painter.end();
    EXPECT_EQ(empty.pixelColor(10, 10), QColor(Qt::black));
}

// The preview is cropped and scaled to the size it is shown at, again whenever that changes, while the
// frames keep the camera's own picture.
TEST_F(CaptureSessionTest, PreviewFollowsItsShownSizeAndFramesKeepTheCameras) {
    std::atomic<int> frameWidth{0};
    std::atomic<int> frameHeight{0};
    CaptureSession session;
    session.setFrameHandler([&](PixelBufferRef frame) {
        frameWidth = frame->width();
        frameHeight = frame->height();
    });
    const auto previewIs = [&](QSize size) {
        const PixelBufferRef frame = session.preview()->frame();
        return frame != nullptr && QSize(frame->width(), frame->height()) == size;
    };
    session.preview()->setShownSize(QSize(200, 100));
    session.setInputs(camera, std::nullopt);
    ASSERT_TRUE(session.attachFrameOutput(false));
    session.startRunning();
    EXPECT_TRUE(test::waitUntil([&] { return previewIs(QSize(200, 100)); }, 10s));
    ASSERT_TRUE(test::waitUntil([&] { return frameWidth > 0; }, 10s));
    for (const QSize shown : {QSize(120, 120), QSize(320, 180), QSize()}) {
        session.preview()->setShownSize(shown);
        EXPECT_TRUE(test::waitUntil([&] { return previewIs(shown.isEmpty() ? QSize(640, 360) : shown); }, 10s))
            << shown.width() << "x" << shown.height();
        EXPECT_EQ(frameWidth.load(), 640);
        EXPECT_EQ(frameHeight.load(), 360);
    }
}
