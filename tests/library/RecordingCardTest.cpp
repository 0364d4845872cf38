#include "library/RecordingCard.h"

#include "TestSupport.h"
#include "settings/Format.h"

#include <QImage>

#include <gtest/gtest.h>

namespace zelvo {

namespace {

Recording row(double duration, std::vector<double> markers, int64_t size, QDateTime created) {
    Recording recording;
    recording.url = "/tmp/Clase de química.mp4";
    recording.duration = duration;
    recording.markers = std::move(markers);
    recording.size = size;
    recording.created = std::move(created);
    return recording;
}

} // namespace

TEST(RecordingCardTest, ShowsDurationMarkersDateAndSize) {
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        double duration;
        std::vector<double> markers;
        int64_t size;
        QDateTime created;
        const char* duration_text;
        std::optional<QString> markers_text;
        const char* date_text;
    };
    const Case cases[] = {
        {0, {}, 1'500'000, now.addSecs(-300), "00:00", std::nullopt, "hace 5 minutos"},
        {3725, {1, 2, 3}, 999, now.addDays(-2).addSecs(-60), "1:02:05", QStringLiteral("3"), "hace 2 días"},
        {59.9, {12}, 0, now.addSecs(-3600 * 3 - 10), "00:59", QStringLiteral("1"), "hace 3 horas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration_text);
        const RecordingCard card(row(c.duration, c.markers, c.size, c.created), std::nullopt);
        EXPECT_EQ(card.durationText(), QString::fromUtf8(c.duration_text));
        EXPECT_EQ(card.markerText(), c.markers_text);
        EXPECT_EQ(card.dateText(), QString::fromUtf8(c.date_text));
        // The size follows the user's locale.
        EXPECT_EQ(card.sizeText(), Format::bytes(c.size));
        EXPECT_EQ(card.titleText(), QStringLiteral("Clase de química"));
    }
}

TEST(RecordingCardTest, KeepsSixteenByNineAndFillsItWithAnyPosterShape) {
    QImage portrait(90, 160, QImage::Format_RGB32);
    portrait.fill(Qt::red);
    RecordingCard card(row(10, {}, 10, QDateTime::currentDateTime()), portrait);
    card.resize(320 + 2 * RecordingCard::margin, RecordingCard::cardHeight(320) + 2 * RecordingCard::margin);
    EXPECT_DOUBLE_EQ(card.pictureRect().height(), 320 * 9.0 / 16.0);

    const QImage shot = card.grab().toImage();
    const QRectF picture = card.pictureRect();
    // A letter-boxed portrait would leave the sides of the picture dark.
    for (const QPointF at : {QPointF(picture.left() + 3, picture.center().y()),
                             QPointF(picture.right() - 3, picture.center().y() - 20),
                             QPointF(picture.center().x(), picture.top() + 3)}) {
        const QColor pixel = shot.pixelColor(at.toPoint());
        EXPECT_GT(pixel.red(), 200) << at.x() << "," << at.y();
        EXPECT_LT(pixel.green(), 60) << at.x() << "," << at.y();
    }

    RecordingCard waiting(row(10, {}, 10, QDateTime::currentDateTime()), std::nullopt);
    EXPECT_TRUE(waiting.showsSpinner());
    waiting.setContent(waiting.recording(), portrait);
    EXPECT_FALSE(waiting.showsSpinner());
}

TEST(RecordingCardTest, HoverLookComesAndGoes) {
    RecordingCard card(row(10, {}, 10, QDateTime::currentDateTime()), std::nullopt);
    EXPECT_EQ(card.hoverProgress(), 0);
    card.setHovered(true);
    EXPECT_TRUE(test::waitUntil([&] { return card.hoverProgress() == 1.0; }));
    card.setHovered(false);
    EXPECT_TRUE(test::waitUntil([&] { return card.hoverProgress() == 0.0; }));
    EXPECT_FALSE(card.isHovered());
}

TEST(RecordingCardTest, AnUnreadableFileShowsNoSpinner) {
    Recording recording = row(0, {}, 0, QDateTime::currentDateTime());
    RecordingCard card(recording, std::nullopt);
    EXPECT_TRUE(card.showsSpinner());
    recording.unreadable = true;
    card.setContent(recording, std::nullopt);
    EXPECT_FALSE(card.showsSpinner());
    EXPECT_FALSE(RecordingCard::unreadableText().isEmpty());
}

} // namespace zelvo
