#include "cameras/BubbleView.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zelvo;

namespace {

// A preview whose picture is one solid colour.
std::shared_ptr<PreviewSurface> solidPreview(const QColor& color) {
    auto surface = std::make_shared<PreviewSurface>();
    auto frame = PixelBuffer::allocate(64, 48, PixelFormat::bgra);
    PixelBuffer::image(frame).fill(color);
    surface->setFrame(frame);
    return surface;
}

QImage grab(BubbleView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A picture with a left-to-right and a top-to-bottom ramp and a blue block on its left, so that
// cropping, scaling and mirroring show.
std::shared_ptr<PreviewSurface> rampPreview() {
    auto surface = std::make_shared<PreviewSurface>();
    auto frame = PixelBuffer::allocate(160, 90, PixelFormat::bgra);
    QImage image = PixelBuffer::image(frame);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 255 / 159, y * 255 / 89, x > 30 && x < 60 && y > 20 && y < 50 ? 255 : 40));
        }
    }
    surface->setFrame(frame);
    return surface;
}

// The ramp as the camera session delivers it for a picture of `size`: cropped to its proportions
// and scaled to it.
std::shared_ptr<PreviewSurface> fittedRampPreview(QSize size) {
    const QImage ramp = rampPreview()->picture();
    const double scale = std::max(static_cast<double>(size.width()) / ramp.width(),
                                  static_cast<double>(size.height()) / ramp.height());
    const QSize kept(qRound(size.width() / scale), qRound(size.height() / scale));
    const QImage fitted =
        ramp.copy(QRect(QPoint((ramp.width() - kept.width()) / 2, (ramp.height() - kept.height()) / 2), kept))
            .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto frame = PixelBuffer::allocate(size.width(), size.height(), PixelFormat::bgra);
    QImage target = PixelBuffer::image(frame);
    QPainter(&target).drawImage(0, 0, fitted);
    auto surface = std::make_shared<PreviewSurface>();
    surface->setFrame(frame);
    return surface;
}

// How far two renderings of the same size differ: the largest channel difference, and the share of
// pixels whose channels differ by more than `small`.
struct Difference {
    int largest = 0;
    double shareOverSmall = 0;
};

Difference compare(const QImage& a, const QImage& b, int small) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Difference d;
    int over = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = reinterpret_cast<const QRgb*>(x.constScanLine(row))[col];
            const QRgb q = reinterpret_cast<const QRgb*>(y.constScanLine(row))[col];
            const int diff = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            d.largest = std::max(d.largest, diff);
            over += diff > small ? 1 : 0;
        }
    }
    d.shareOverSmall = static_cast<double>(over) / (x.width() * x.height());
    return d;
}

bool isRed(const QColor& c) {
    return c.red() > 200 && c.green() < 40 && c.blue() < 40 && c.alpha() == 255;
}

} // namespace

TEST(BubbleViewTest, RingFollowsStyleLevelAndWeight) {
    BubbleView view(std::make_shared<PreviewSurface>());
    view.resize(264, 264);
    struct Case {
        RingStyle style;
        double level;
        double weight;
        bool ring, rainbow, glow;
        double ringWidth, ringOpacity, rainbowWidth, glowWidth;
    };
    const Case cases[] = {
        {RingStyle::chameleon, 0, 1, false, true, true, 0, 1, 2.6, 2.6},
        {RingStyle::chameleon, 1, 1, false, true, true, 0, 1, 6.0, 6.0},
        {RingStyle::chameleon, 0.5, 1.8, false, true, true, 0, 1, 4.3 * 1.8, 4.3 * 1.8},
        {RingStyle::fine, 0.5, 1, true, false, false, 2.3, 0.95, 0, 0},
        {RingStyle::aurora, 1, 0.3, false, false, true, 0, 1, 0, 0.9},
        {RingStyle::classic, 0, 1, true, false, false, 3.5, 0.8, 0, 0},
        {RingStyle::classic, 1, 1, true, false, false, 10.5, 1.0, 0, 0},
        {RingStyle::none, 1, 1, false, false, false, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(title(c.style).toStdString() + " " + std::to_string(c.level));
        view.setStyle(c.style);
        view.setWeight(c.weight);
        view.setLevel(c.level);
        const BubbleView::RingLook look = view.look();
        EXPECT_EQ(look.ring, c.ring);
        EXPECT_EQ(look.rainbow, c.rainbow);
        EXPECT_EQ(look.glow, c.glow);
        EXPECT_NEAR(look.ringWidth, c.ringWidth, 1e-9);
        EXPECT_NEAR(look.ringOpacity, c.ringOpacity, 1e-9);
        EXPECT_NEAR(look.rainbowWidth, c.rainbowWidth, 1e-9);
        EXPECT_NEAR(look.glowWidth, c.glowWidth, 1e-9);
    }
}

TEST(BubbleViewTest, HaloNeedsSoftShadowAStyleAndTheNormalForm) {
    BubbleView view(std::make_shared<PreviewSurface>());
    view.resize(264, 264);
    view.setStyle(RingStyle::none);
    EXPECT_FALSE(view.look().halo);
    view.setStyle(RingStyle::fine);
    EXPECT_TRUE(view.look().halo);
    view.setSoftShadow(false);
    EXPECT_FALSE(view.look().halo);
    view.setSoftShadow(true);
    view.setCameraOnly(true);
    const BubbleView::RingLook look = view.look();
    EXPECT_FALSE(look.halo || look.ring || look.glow || look.rainbow);
}

TEST(BubbleViewTest, AccentIsTheFirstChameleonColourOnlyInThatStyle) {
    BubbleView view(std::make_shared<PreviewSurface>());
    view.setRingColor(QColor(255, 0, 0));
    view.setChameleonColors({QColor(0, 255, 0), QColor(0, 0, 255)});
    view.setStyle(RingStyle::chameleon);
    EXPECT_EQ(view.accentColor(), QColor(0, 255, 0));
    view.setStyle(RingStyle::fine);
    EXPECT_EQ(view.accentColor(), QColor(255, 0, 0));
}

TEST(BubbleViewTest, OutlineFollowsShapeAndCorner) {
    BubbleView view(std::make_shared<PreviewSurface>());
    view.resize(470, 364);
    EXPECT_EQ(view.videoRect(), QRectF(22, 22, 426, 320));
    view.setShape(BubbleShape::rounded);
    view.setCorner(0.5);
    // Fully rounded ends: the middle of the left edge is on the outline, a point just inside the
    // corner square is not.
    const QPainterPath pill = view.outline();
    EXPECT_TRUE(pill.contains(QPointF(23, 182)));
    EXPECT_FALSE(pill.contains(QPointF(30, 30)));
    view.setCorner(0.0);
    EXPECT_TRUE(view.outline().contains(QPointF(23, 23)));
    view.setCameraOnly(true);
    EXPECT_EQ(view.videoRect(), QRectF(0, 0, 470, 364));
}

TEST(BubbleViewTest, PaintsThePictureInsideTheShapeUnlessLent) {
    auto preview = solidPreview(Qt::red);
    BubbleView view(preview);
    view.resize(264, 264);
    view.setStyle(RingStyle::none);
    view.setSoftShadow(false);

    QImage image = grab(view);
    EXPECT_TRUE(isRed(image.pixelColor(132, 132)));
    // Outside the circle (the video's corner) and in the margin there is no picture.
    EXPECT_FALSE(isRed(image.pixelColor(26, 26)));
    EXPECT_EQ(image.pixelColor(2, 132).alpha(), 0);

    view.setCameraOnly(true);
    image = grab(view);
    EXPECT_TRUE(isRed(image.pixelColor(1, 1)));
    view.setCameraOnly(false);

    EXPECT_EQ(view.lendPreview(), preview);
    EXPECT_FALSE(isRed(grab(view).pixelColor(132, 132)));
    view.takeBackPreview();
    EXPECT_FALSE(view.isLent());
    EXPECT_TRUE(isRed(grab(view).pixelColor(132, 132)));
}

TEST(BubbleViewTest, DrawsTheRingInItsColour) {
    BubbleView view(std::make_shared<PreviewSurface>());
    view.resize(264, 264);
    view.setSoftShadow(false);
    view.setRingColor(QColor(0, 0, 255));
    view.setStyle(RingStyle::classic);
    view.setLevel(1);
    test::pump(std::chrono::milliseconds(300));
    // On the circle's left edge.
    const QColor edge = grab(view).pixelColor(22, 132);
    EXPECT_GT(edge.blue(), 200);
    EXPECT_LT(edge.red(), 40);
}

TEST(BubbleViewTest, NameTagSitsAtTheBottomAndRendersOnlyOnChange) {
    BubbleView view(std::make_shared<PreviewSurface>());
    view.resize(264, 264);
    EXPECT_FALSE(view.nameFrame().has_value());
    view.setNameTag(NameTag::Text{"Ana Pérez", "Profesora"});
    ASSERT_TRUE(view.nameFrame().has_value());
    const QRectF frame = *view.nameFrame();
    EXPECT_NEAR(frame.bottom(), 264 - 2, 1e-6);
    EXPECT_NEAR(frame.center().x(), 132, 1e-6);
    const int renders = view.nameRenders();

    view.setNameTag(NameTag::Text{"Ana Pérez", "Profesora"});
    view.resize(264, 264);
    EXPECT_EQ(view.nameRenders(), renders);
    view.setNameTag(NameTag::Text{"Ana Pérez", "Directora"});
    EXPECT_EQ(view.nameRenders(), renders + 1);

    view.setCameraOnly(true);
    EXPECT_FALSE(view.nameFrame().has_value());
    view.setCameraOnly(false);
    view.setNameTag(std::nullopt);
    EXPECT_FALSE(view.nameFrame().has_value());
}

TEST(BubbleViewTest, DoubleClickAndHoverReachTheOwner) {
    BubbleView view(std::make_shared<PreviewSurface>());
    view.resize(264, 264);
    std::vector<std::string> calls;
    view.onDoubleClick = [&] { calls.push_back("doble"); };
    view.onHover = [&](bool inside) { calls.push_back(inside ? "dentro" : "fuera"); };
    const QPointF at(132, 132);
    QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    EXPECT_FALSE(press.isAccepted()); // left to the panel, which drags
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &twice);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_EQ(calls, (std::vector<std::string>{"dentro", "dentro", "doble", "fuera"}));
}

// The bubble as it looked when every part was painted afresh for each frame: the renderings kept in
// tests/cameras/golden, at fixed times and levels, must still match.
TEST(BubbleViewTest, LooksAsTheGoldenRenderings) {
    struct Case {
        const char* name;
        RingStyle style;
        BubbleShape shape;
        bool softShadow;
        bool mirrored;
        bool lent;
        double level;
        double seconds;
    };
    const Case cases[] = {
        {"chameleon", RingStyle::chameleon, BubbleShape::circle, true, true, false, 0.5, 2.3},
        {"chameleon_late", RingStyle::chameleon, BubbleShape::circle, true, false, false, 1.0, 9.7},
        {"aurora", RingStyle::aurora, BubbleShape::rounded, true, false, false, 1.0, 1.1},
        {"classic", RingStyle::classic, BubbleShape::circle, false, false, false, 0.0, 0.0},
        {"none", RingStyle::none, BubbleShape::rounded, true, true, false, 0.0, 0.0},
        {"chameleon_lent", RingStyle::chameleon, BubbleShape::circle, true, false, true, 0.3, 4.0},
    };
    // The camera's frames come already cropped and scaled to the picture's size, or at a size of their own.
    for (const bool fitted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fitted ? " fitted" : ""));
            auto preview = fitted ? fittedRampPreview(QSize(220, 220)) : rampPreview();
            preview->setMirrored(c.mirrored);
            BubbleView view(preview);
            view.clock = [&] { return c.seconds; };
            view.resize(264, 264);
            view.setRingColor(QColor(0xFF, 0x7A, 0x18));
            view.setShape(c.shape);
            view.setSoftShadow(c.softShadow);
            view.setStyle(c.style);
            view.setLevel(c.level);
            if (c.lent) {
                view.lendPreview();
            }
            test::pump(std::chrono::milliseconds(300));
            const QImage image = grab(view);
            const QString file =
                QStringLiteral(CAMERAS_GOLDEN_DIR "/bubble_%1.png").arg(QLatin1String(c.name));
            if (qEnvironmentVariable("ZELVO_WRITE_GOLDEN") == QLatin1String("1")) {
                if (!fitted) {
                    image.save(file);
                }
                continue;
            }
            const QImage golden(file);
            ASSERT_FALSE(golden.isNull()) << file.toStdString();
            ASSERT_EQ(golden.size(), image.size());
            const Difference d = compare(image, golden, 24);
            // Only the smooth edges of the strokes may differ a little.
            EXPECT_LE(d.largest, 96);
            EXPECT_LT(d.shareOverSmall, 0.01);
        }
    }
    if (qEnvironmentVariable("ZELVO_WRITE_GOLDEN") == QLatin1String("1")) {
        GTEST_SKIP() << "golden images written, nothing compared";
    }
}

// The camera's frames come at the size the bubble shows them; a borrower gets the whole picture.
TEST(BubbleViewTest, AsksForFramesAtItsShownSize) {
    auto preview = std::make_shared<PreviewSurface>();
    BubbleView view(preview);
    view.resize(264, 264);
    view.show();
    EXPECT_EQ(preview->shownSize(), QSize(220, 220));
    view.lendPreview();
    EXPECT_TRUE(preview->shownSize().isEmpty());
    view.resize(364, 364);
    EXPECT_TRUE(preview->shownSize().isEmpty());
    view.takeBackPreview();
    EXPECT_EQ(preview->shownSize(), QSize(320, 320));
    view.setCameraOnly(true);
    EXPECT_EQ(preview->shownSize(), QSize(364, 364));
}
