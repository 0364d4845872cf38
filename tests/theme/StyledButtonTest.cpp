#include "theme/StyledButton.h"
#include "theme/Theme.h"

#include "TestSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

class ProbedButton : public StyledButton {
public:
    using StyledButton::StyledButton;
    using StyledButton::hitButton;
};

// Renders the button as its window shows it: through a parent, as a graphics effect (the primary
// style's glow) is only drawn for a widget inside a window.
QImage render(QWidget& widget, const QColor& background = Qt::transparent) {
    QWidget host;
    widget.setParent(&host);
    widget.resize(widget.sizeHint());
    host.resize(widget.size());
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    {
        QPainter painter(&image);
        host.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    widget.setParent(nullptr);
    return image;
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

void expectNear(const QColor& actual, const QColor& expected, int tolerance = 3) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

TEST(StyledButtonTest, MeasuresTheLabelPlusItsPadding) {
    struct Case {
        ButtonStyle style;
        double size;
        QFont::Weight weight;
        int horizontal, vertical;
    };
    const Case cases[] = {
        {PrimaryButtonStyle{true}, 15, QFont::DemiBold, 20, 13},
        {PrimaryButtonStyle{false}, 13, QFont::DemiBold, 16, 9},
        {GhostButtonStyle{}, 13, QFont::Medium, 14, 8},
        {GhostButtonStyle{true}, 13, QFont::Medium, 14, 8},
        {ChipStyle{true}, 12, QFont::DemiBold, 12, 6},
    };
    const QString text = QStringLiteral("Empezar a grabar");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.index());
        const StyledButton button(text, c.style);
        const QFontMetricsF metrics(Theme::systemFont(c.size, c.weight));
        const double width = c.horizontal + metrics.horizontalAdvance(text) + c.horizontal;
        const double height = c.vertical + metrics.height() + c.vertical;
        EXPECT_EQ(button.sizeHint(), QSize(int(std::ceil(width)), int(std::ceil(height))));
    }
}

TEST(StyledButtonTest, ChipDigitsKeepOneWidth) {
    const StyledButton narrow("11", ChipStyle{false});
    const StyledButton wide("88", ChipStyle{false});
    EXPECT_EQ(narrow.sizeHint(), wide.sizeHint());
}

TEST(StyledButtonTest, PrimaryFillRunsFromBrandToSkyBright) {
    StyledButton button("Continuar", PrimaryButtonStyle{});
    const QImage image = render(button, Theme::bg());
    const double w = image.width();
    const double h = image.height();
    // Position along the top-left to bottom-right diagonal of the button.
    const auto at = [&](double x, double y) { return (x * w + y * h) / (w * w + h * h); };
    const int mid = int(h / 2);
    expectNear(image.pixelColor(4, mid), mix(Theme::brand(), Theme::skyBright(), at(4.5, mid + 0.5)));
    expectNear(image.pixelColor(int(w) - 5, mid), mix(Theme::brand(), Theme::skyBright(), at(w - 4.5, mid + 0.5)));
    // Outside the capsule's rounded end the background shows.
    expectNear(image.pixelColor(0, 0), Theme::bg(), 12);
}

TEST(StyledButtonTest, PrimaryPressShrinksAndTightensTheGlow) {
    StyledButton button("Continuar", PrimaryButtonStyle{true});
    button.resize(button.sizeHint());
    EXPECT_DOUBLE_EQ(button.glowRadius(), 14.0);
    // The glow never reaches full opacity, so the first opaque pixel of the middle row is the capsule's.
    const auto capsuleStart = [&] {
        const QImage image = render(button);
        int x = 0;
        while (x < image.width() && image.pixelColor(x, image.height() / 2).alpha() < 255) {
            ++x;
        }
        return x;
    };
    const int restingStart = capsuleStart();

    button.setDown(true);
    emit button.pressed();
    ASSERT_TRUE(test::waitUntil([&] { return button.pressProgress() == 1.0; }, 5s));
    EXPECT_DOUBLE_EQ(button.glowRadius(), 6.0);
    // Scaled to 97 % about the centre, the capsule's left end moves inwards.
    EXPECT_LE(restingStart, 1);
    EXPECT_NEAR(capsuleStart(), restingStart + 0.015 * button.width(), 1.5);

    button.setDown(false);
    emit button.released();
    ASSERT_TRUE(test::waitUntil([&] { return button.pressProgress() == 0.0; }, 5s));
    EXPECT_DOUBLE_EQ(button.glowRadius(), 14.0);
}

TEST(StyledButtonTest, ChipOutlineAndPressedOpacity) {
    StyledButton on("1080p", ChipStyle{true});
    StyledButton off("1080p", ChipStyle{false});
    const QImage onImage = render(on);
    const QImage offImage = render(off);
    const int x = onImage.width() / 2;
    // The top edge row: gradient only when on; the faint border over the surface when off.
    const QColor onEdge = onImage.pixelColor(x, 0);
    const QColor offEdge = offImage.pixelColor(x, 0);
    EXPECT_EQ(onEdge.alpha(), 255);
    const double borderOverSurface = Theme::border().alphaF() + Theme::surface().alphaF() * (1 - Theme::border().alphaF());
    EXPECT_NEAR(offEdge.alphaF(), borderOverSurface, 0.02);
    EXPECT_NEAR(offImage.pixelColor(x, offImage.height() / 2 - 6).alphaF(), Theme::surface().alphaF(), 0.01);

    on.setDown(true);
    const QImage pressed = render(on);
    EXPECT_NEAR(pressed.pixelColor(x, 0).alpha(), 204, 2);
}

TEST(StyledButtonTest, GhostFillsWithTheStrongerSurfaceWhilePressed) {
    StyledButton button("Compartir", GhostButtonStyle{});
    const int y = 3;
    const QImage resting = render(button);
    button.setDown(true);
    const QImage pressed = render(button);
    EXPECT_NEAR(resting.pixelColor(resting.width() / 2, y).alphaF(), Theme::surface().alphaF(), 0.01);
    EXPECT_NEAR(pressed.pixelColor(pressed.width() / 2, y).alphaF(), Theme::surface2().alphaF(), 0.01);
}

TEST(StyledButtonTest, HitAreaIsTheCapsule) {
    ProbedButton button("Continuar", GhostButtonStyle{});
    button.resize(button.sizeHint());
    const int w = button.width();
    const int h = button.height();
    EXPECT_TRUE(button.hitButton(QPoint(w / 2, h / 2)));
    EXPECT_TRUE(button.hitButton(QPoint(3, h / 2)));     // padding counts
    EXPECT_TRUE(button.hitButton(QPoint(w / 2, 1)));
    EXPECT_FALSE(button.hitButton(QPoint(0, 0)));        // outside the rounded end
    EXPECT_FALSE(button.hitButton(QPoint(w - 1, h - 1)));
}

TEST(StyledButtonTest, ChangingStyleMovesTheGlow) {
    StyledButton button("Elegir", ChipStyle{false});
    EXPECT_EQ(button.graphicsEffect(), nullptr);
    button.setButtonStyle(PrimaryButtonStyle{});
    EXPECT_NE(button.graphicsEffect(), nullptr);
    button.setButtonStyle(GhostButtonStyle{true});
    EXPECT_EQ(button.graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(button.glowRadius(), 0.0);
}

} // namespace
} // namespace zelvo
