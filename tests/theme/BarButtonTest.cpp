#include "theme/BarButton.h"
#include "theme/Island.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(BarButton, CornerLetterIsTheCharacterAfterTheFirstControlSign) {
    struct Case {
        QString help;
        std::optional<QString> letter;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Marcador (Ctrl+M)"), QStringLiteral("M")},
        {QStringLiteral("Grabar solo una zona (Ctrl+R) · Alt+clic o clic derecho: elegir otra zona"), QStringLiteral("R")},
        {QStringLiteral("Alejar un paso (Ctrl+−)"), QStringLiteral("−")},
        {QStringLiteral("Acercar más (Ctrl++)"), QStringLiteral("+")},
        {QStringLiteral("Uno Ctrl+A y otro Ctrl+B"), QStringLiteral("A")},
        // A letter with a combining accent is one character on screen.
        {QStringLiteral("Prueba (Ctrl+e\u0301)"), QStringLiteral("e\u0301")},
        {QStringLiteral("Mostrar u ocultar la cámara"), std::nullopt},
        {QStringLiteral("Termina en Ctrl+"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BarButton::shortcutLetter(c.help), c.letter) << c.help.toStdString();
    }
}

TEST(BarButton, ClickRunsTheActionAndTheTooltipIsTheHelpText) {
    int runs = 0;
    BarButton button(QStringLiteral("bookmark.fill"), QStringLiteral("Marcador (Ctrl+M)"), false, [&] { ++runs; });
    EXPECT_EQ(button.size(), QSize(36, 36));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Marcador (Ctrl+M)"));
    button.click();
    button.click();
    EXPECT_EQ(runs, 2);

    button.setHelp(QStringLiteral("Reanudar (Ctrl+P)"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Reanudar (Ctrl+P)"));
}

TEST(BarButton, BackgroundShowsOnThenHoverThenNothing) {
    BarButton button(QStringLiteral("bookmark.fill"), QStringLiteral("Marcador (Ctrl+M)"), true, nullptr);
    // The top edge's middle lies inside the rounded square and away from the symbol.
    const QPoint probe(18, 2);
    EXPECT_EQ(QColor(render(button).pixel(probe)), Island::active());

    button.setOn(false);
    EXPECT_EQ(qAlpha(render(button).pixel(probe)), 0);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovered());
    EXPECT_EQ(QColor(render(button).pixel(probe)), Island::hover());

    // On wins over hover.
    button.setOn(true);
    EXPECT_EQ(QColor(render(button).pixel(probe)), Island::active());

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    button.setOn(false);
    EXPECT_EQ(qAlpha(render(button).pixel(probe)), 0);
}

TEST(Island, PaletteIsOpaqueRgb) {
    const std::vector<std::pair<QColor, QRgb>> colours = {
        {Island::bg(), qRgb(35, 35, 41)},          {Island::hover(), qRgb(46, 45, 57)},
        {Island::active(), qRgb(64, 62, 106)},     {Island::activeText(), qRgb(224, 223, 255)},
        {Island::text(), qRgb(227, 227, 232)},     {Island::muted(), qRgb(138, 138, 150)},
        {Island::sep(), qRgb(54, 53, 63)},
    };
    for (const auto& [colour, rgb] : colours) {
        EXPECT_EQ(colour.rgba(), rgb);
    }
}

} // namespace
} // namespace zelvo
