#include "app/StatusItem.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvo {
namespace {

using State = RecorderController::State;

TEST(StatusItemTest, SymbolTintAndTimePerState) {
    const struct {
        State state;
        double elapsed;
        const char* symbol;
        std::optional<QColor> tint;
        const char* title;
        const char* toolTip;
    } cases[] = {
        {State::idle, 0, "record.circle", std::nullopt, "", "Zelvo Studio"},
        {State::setup, 12, "record.circle", std::nullopt, "", "Zelvo Studio"},
        {State::preparing, 0, "record.circle", std::nullopt, "", "Zelvo Studio"},
        {State::recording, 0.2, "record.circle.fill", StatusItem::red(), " 00:00", "Grabando 00:00"},
        {State::recording, 65.9, "record.circle.fill", StatusItem::red(), " 01:05", "Grabando 01:05"},
        {State::recording, 3600, "record.circle.fill", StatusItem::red(), " 1:00:00", "Grabando 1:00:00"},
        {State::paused, 65, "pause.circle.fill", StatusItem::orange(), " 01:05", "Grabando 01:05"},
        {State::saving, 70, "record.circle", std::nullopt, "", "Zelvo Studio"},
    };
    StatusItem item{MenuCommands()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toolTip);
        item.update(c.state, c.elapsed);
        EXPECT_EQ(item.symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(item.tint(), c.tint);
        EXPECT_EQ(item.title(), QString::fromLatin1(c.title));
        EXPECT_EQ(item.trayIcon()->toolTip(), QString::fromUtf8(c.toolTip));
        EXPECT_FALSE(item.trayIcon()->icon().isNull());
    }
}

// Laid over a light and over a dark panel, the symbol has pixels that stand out from either.
TEST(StatusItemTest, IconIsReadableOnLightAndDarkPanels) {
    StatusItem item{MenuCommands()};
    for (const State state : {State::idle, State::recording, State::paused}) {
        item.update(state, 1);
        const QImage icon = item.trayIcon()->icon().pixmap(QSize(22, 22)).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        for (const QColor panel : {QColor(Qt::white), QColor(0xEE, 0xEE, 0xEE), QColor(0x20, 0x20, 0x20),
                                   QColor(Qt::black)}) {
            QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
            shown.fill(panel);
            QPainter(&shown).drawImage(0, 0, icon);
            int contrasting = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    contrasting += std::abs(qGray(shown.pixel(x, y)) - qGray(panel.rgb())) > 90 ? 1 : 0;
                }
            }
            EXPECT_GT(contrasting, 20) << static_cast<int>(state) << " on " << panel.name().toStdString();
        }
    }
}

TEST(StatusItemTest, MenuIsRebuiltOnlyWhenTheStateChanges) {
    StatusItem item{MenuCommands()};
    EXPECT_EQ(item.menu(), nullptr); // built by the recorder's first delivery

    item.update(State::idle, 0);
    QMenu* idle = item.menu();
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(item.trayIcon()->contextMenu(), idle);
    item.update(State::idle, 0);
    EXPECT_EQ(item.menu(), idle);

    item.update(State::recording, 1);
    QMenu* recording = item.menu();
    EXPECT_NE(recording, idle);
    item.update(State::recording, 1.25); // the ticker's assignments leave the menu alone
    EXPECT_EQ(item.menu(), recording);
    EXPECT_EQ(item.title(), QStringLiteral(" 00:01"));

    item.update(State::paused, 1.25);
    EXPECT_EQ(item.menu()->actions().at(1)->text(), QStringLiteral("Reanudar"));
    item.update(State::recording, 1.25);
    EXPECT_EQ(item.menu()->actions().at(1)->text(), QStringLiteral("Pausar"));
    EXPECT_EQ(item.menuState(), State::recording);
}

} // namespace
} // namespace zelvo
