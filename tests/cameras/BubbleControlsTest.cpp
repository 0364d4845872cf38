#include "cameras/BubbleControls.h"
#include "settings/Prefs.h"

#include "CameraTestFixture.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace zelvo;

namespace {

class BubbleControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useTestDefaults(); }

    void click(BubbleControlsView& view, const QPointF& at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
    }

    QImage grab(BubbleControlsView& view) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        return image;
    }
};

} // namespace

TEST_F(BubbleControlsTest, PillMeasuresFollowTheButtonSize) {
    BubbleControlsModel model;
    BubbleControlsView view(Prefs::shared(), model);
    // Four buttons of 28, three gaps of 3.36, inner padding 3.64 and outer 6 on each side.
    EXPECT_EQ(view.sizeHint(), QSize(141, 47));
    model.button = 48;
    EXPECT_EQ(view.sizeHint(), QSize(234, 72));
}

TEST_F(BubbleControlsTest, ClicksAndHoverGoToTheModel) {
    Prefs::shared().bubbleSize = BubbleSize::m;
    BubbleControlsModel model;
    BubbleControlsView view(Prefs::shared(), model);
    view.resize(view.sizeHint());
    std::vector<QString> calls;
    model.onSize = [&](BubbleSize size) { calls.push_back(rawValue(size)); };
    model.onClose = [&] { calls.push_back("cerrar"); };
    model.onHover = [&](bool inside) { calls.push_back(inside ? "dentro" : "fuera"); };

    for (int i = 0; i < 4; ++i) {
        click(view, view.buttonRect(i).center());
    }
    // Between two buttons nothing happens.
    click(view, QPointF((view.buttonRect(0).right() + view.buttonRect(1).left()) / 2, view.buttonRect(0).top() + 1));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    // The already selected "m" still reports.
    EXPECT_EQ(calls, (std::vector<QString>{"s", "m", "l", "cerrar", "fuera"}));
    EXPECT_EQ(Prefs::shared().bubbleSize, BubbleSize::m); // the pill changes no setting itself
}

TEST_F(BubbleControlsTest, HelpTextsAndHitAreas) {
    BubbleControlsModel model;
    BubbleControlsView view(Prefs::shared(), model);
    view.resize(view.sizeHint());
    const std::pair<int, const char*> buttons[] = {{0, "Tamaño S"}, {1, "Tamaño M"}, {2, "Tamaño L"}, {3, "Ocultar la cámara"}};
    for (const auto& [index, help] : buttons) {
        const auto key = view.keyAt(view.buttonRect(index).center());
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(BubbleControlsView::helpText(*key), QString::fromUtf8(help));
        // The corner of the button's square lies outside its circle.
        EXPECT_FALSE(view.keyAt(view.buttonRect(index).topLeft() + QPointF(1, 1)).has_value());
    }
}

TEST_F(BubbleControlsTest, SelectedSizeFollowsTheSettingsInTheAccent) {
    Prefs& prefs = Prefs::shared();
    BubbleControlsModel model;
    model.accent = QColor(255, 0, 0);
    BubbleControlsView view(prefs, model);
    view.resize(view.sizeHint());
    const auto redAt = [&](int index) {
        // Near the left edge of the circle, clear of the letter.
        const QRectF r = view.buttonRect(index);
        const QColor c = grab(view).pixelColor(QPointF(r.left() + 4, r.center().y()).toPoint());
        return c.red() > 180 && c.green() < 80;
    };
    prefs.bubbleSize = BubbleSize::s;
    EXPECT_TRUE(redAt(0));
    EXPECT_FALSE(redAt(2));
    prefs.bubbleSize = BubbleSize::l;
    EXPECT_FALSE(redAt(0));
    EXPECT_TRUE(redAt(2));
    model.accent = QColor(0, 0, 255);
    EXPECT_FALSE(redAt(2));
    prefs.bubbleSize = BubbleSize::m;
}
