#include "theme/Aurora.h"
#include "theme/BlueprintGrid.h"
#include "theme/ChalkStroke.h"
#include "theme/Credit.h"
#include "theme/CreditLine.h"
#include "theme/LevelMeter.h"
#include "theme/LogoMark.h"
#include "theme/Theme.h"
#include "theme/Wordmark.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

QImage render(QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter);
    return image;
}

// Whether a pixel of the meter shows the bar (opaque) rather than the bare track (surface2).
bool isBar(const QImage& image, int x) {
    return image.pixelColor(x, 2).alpha() == 255;
}

TEST(LevelMeterTest, BarCoversLevelTimesWidth) {
    LevelMeter half(0.5);
    const QImage image = render(half, QSize(200, 4));
    EXPECT_EQ(half.height(), 4);
    EXPECT_TRUE(isBar(image, 1));
    EXPECT_TRUE(isBar(image, 97));
    EXPECT_FALSE(isBar(image, 103));
    EXPECT_NEAR(image.pixelColor(150, 2).alphaF(), Theme::surface2().alphaF(), 0.01);
    // The gradient spans the bar itself: brand at its start, sky at its end.
    EXPECT_NEAR(image.pixelColor(2, 2).green(), Theme::brand().green(), 8);
    EXPECT_NEAR(image.pixelColor(97, 2).green(), Theme::sky().green(), 8);

    LevelMeter empty(0.0);
    const QImage none = render(empty, QSize(200, 4));
    for (int x = 0; x < 200; x += 10) {
        EXPECT_FALSE(isBar(none, x)) << x;
    }
    LevelMeter full(1.0);
    const QImage all = render(full, QSize(200, 4));
    for (int x = 2; x < 198; x += 10) {
        EXPECT_TRUE(isBar(all, x)) << x;
    }
}

TEST(LevelMeterTest, ChangesGlideToTheNewLevel) {
    LevelMeter meter(0.2);
    meter.resize(200, 4);
    meter.setLevel(0.8);
    EXPECT_DOUBLE_EQ(meter.level(), 0.8);
    EXPECT_DOUBLE_EQ(meter.shownLevel(), 0.2); // the glide has not begun before the event loop runs
    EXPECT_FALSE(isBar(render(meter, QSize(200, 4)), 100));
    ASSERT_TRUE(test::waitUntil([&] { return meter.shownLevel() == 0.8; }, 5s));
    EXPECT_TRUE(isBar(render(meter, QSize(200, 4)), 150));
}

TEST(BlueprintGridTest, LinesEvery48PointsFromTheTopLeft) {
    BlueprintGrid grid;
    const QImage image = render(grid, QSize(100, 50));
    const auto inked = [&](int x, int y) { return image.pixelColor(x, y).alpha() > 0; };
    const int y = 20; // between the horizontal lines
    EXPECT_TRUE(inked(0, y));
    EXPECT_TRUE(inked(47, y) || inked(48, y));
    EXPECT_TRUE(inked(95, y) || inked(96, y));
    EXPECT_FALSE(inked(24, y));
    EXPECT_FALSE(inked(72, y));
    EXPECT_FALSE(inked(99, y));
    const int x = 24;
    EXPECT_TRUE(inked(x, 0));
    EXPECT_TRUE(inked(x, 47) || inked(x, 48));
    EXPECT_FALSE(inked(x, 30));

    QImage blank(10, 10, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    QPainter painter(&blank);
    BlueprintGrid::paint(painter, QSizeF(0, 0));
    painter.end();
    EXPECT_EQ(blank.pixelColor(0, 0).alpha(), 0);
}

TEST(ChalkStrokeTest, OutlineIsFixedFractionsOfItsFrame) {
    const QPainterPath path = ChalkStroke::path(QRectF(0, 0, 100, 50));
    // move, curve (3 points), line, curve (3 points), close back to the start
    const std::vector<QPointF> expected = {{0, 39},  {35, 22.5}, {70, 0},   {100, 7.5}, {94, 21},
                                           {65, 27.5}, {30, 42.5}, {4, 50}};
    ASSERT_GE(path.elementCount(), int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(path.elementAt(int(i)).x, expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(path.elementAt(int(i)).y, expected[i].y(), 1e-9) << i;
    }
    EXPECT_EQ(path.currentPosition(), QPointF(0, 39)); // closed
    EXPECT_TRUE(path.contains(QPointF(50, 25)));
    EXPECT_FALSE(path.contains(QPointF(10, 5)));
}

TEST(LogoMarkTest, DefaultFrameAndOverflowHoldThePainting) {
    const LogoMark mark;
    EXPECT_DOUBLE_EQ(mark.markSize(), 24);
    EXPECT_EQ(mark.frameRect().size(), QSizeF(24, 24));
    EXPECT_EQ(mark.frameRect().center(), QRectF(QPointF(), QSizeF(mark.sizeHint())).center());

    const double s = 60;
    const QPointF origin(100, 100);
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    LogoMark::paint(painter, origin, s);
    painter.end();
    QRect inked;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > 0) {
                inked |= QRect(x, y, 1, 1);
            }
        }
    }
    const QRectF reach = QRectF(origin, QSizeF(s, s)).marginsAdded(LogoMark::overflow(s)).adjusted(-1, -1, 1, 1);
    EXPECT_TRUE(reach.contains(QRectF(inked))) << inked.x() << "," << inked.y() << " " << inked.width() << "x"
                                               << inked.height();
    EXPECT_GT(inked.right(), origin.x() + s + 0.15 * s); // the chalk line runs past the frame
}

TEST(WordmarkTest, DefaultSetsTheNameAt18WithA27PointMark) {
    const Wordmark wordmark;
    EXPECT_DOUBLE_EQ(wordmark.nameSize(), 18);
    EXPECT_DOUBLE_EQ(wordmark.markSize(), 27);
    EXPECT_EQ(wordmark.markFrame().size(), QSizeF(27, 27));
    const QFontMetricsF name(Theme::systemFont(18, QFont::ExtraBold));
    EXPECT_GE(wordmark.sizeHint().width(), int(27 + 10 + name.horizontalAdvance("Zelvo Studio") * 0.9));
}

TEST(AuroraTest, CoversItsParentAndLetsClicksThrough) {
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton("Debajo", &window);
    button->setGeometry(20, 20, 120, 40);
    auto* aurora = new Aurora(&window);
    window.show();
    EXPECT_EQ(aurora->geometry(), window.rect());
    aurora->raise(); // even laid over the button
    EXPECT_EQ(window.childAt(QPoint(60, 40)), button);
    EXPECT_EQ(window.childAt(QPoint(300, 200)), nullptr);
    window.resize(500, 350);
    ASSERT_TRUE(test::waitUntil([&] { return aurora->geometry() == window.rect(); }, 5s));
}

// The backdrop is kept between repaints: a part repainted shows what a whole repaint does, and a new
// size is painted anew rather than stretched from the old one.
TEST(AuroraTest, RepaintsFromItsKeptBackdropUntilItsSizeChanges) {
    Aurora aurora;
    const QImage whole = render(aurora, QSize(400, 300));
    QImage part(400, 300, QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::magenta);
    {
        QPainter painter(&part);
        aurora.render(&painter, QPoint(150, 100), QRegion(150, 100, 60, 40));
    }
    EXPECT_EQ(part.copy(150, 100, 60, 40), whole.copy(150, 100, 60, 40));
    EXPECT_EQ(part.pixelColor(10, 10), QColor(Qt::magenta));

    const QImage larger = render(aurora, QSize(640, 480));
    Aurora fresh;
    EXPECT_EQ(larger, render(fresh, QSize(640, 480)));
    EXPECT_NE(larger.copy(0, 0, 400, 300), whole);
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(CreditLineTest, LinkOpensTheMakersSite) {
    EXPECT_TRUE(Credit::text().startsWith("Elaborado por "));
    EXPECT_EQ(Credit::url().scheme(), "https");
    EXPECT_EQ(Credit::url().host(), Credit::site());
    EXPECT_TRUE(Credit::url().isValid());

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    CreditLine line;
    line.link()->click();
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.front(), Credit::url());
    EXPECT_EQ(line.link()->text(), Credit::site());
}

} // namespace
} // namespace zelvo

#include "BrandViewsTest.moc"
