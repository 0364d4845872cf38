#include "recording/RecordingJournal.h"

#include "platform/core/SerialQueue.h"
#include "SmallDisk.h"
#include "TestSupport.h"
#include "WriteFailureWatch.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(RecordingJournal, NamesAJournalAfterItsVideoAndBack) {
    const std::filesystem::path video = "/v/Grabación 15 dic 2026 a las 05.12.mp4";
    const std::filesystem::path journal = RecordingJournal::pathFor(video);
    EXPECT_EQ(journal, "/v/.Grabación 15 dic 2026 a las 05.12.mp4.diario.json");
    EXPECT_EQ(RecordingJournal::videoFor(journal), video);
    for (const char* other : {"/v/clase.mp4", "/v/.zelvo-studio.json", "/v/.diario.json", "/v/x.mp4.diario.json"}) {
        EXPECT_EQ(RecordingJournal::videoFor(other), std::nullopt) << other;
    }
}

TEST(RecordingJournal, ReadsBackWhatItWroteAndSkipsDamagedEntries) {
    RecordingJournal::Contents contents;
    KitItem item;
    item.title = QStringLiteral("Guía");
    item.location = QStringLiteral("/tmp/guia.pdf");
    contents.items = {item};
    contents.copyFiles = false;
    contents.chapters = {Chapter{2.5, QStringLiteral("Marcador 1"), std::nullopt},
                         Chapter{4.0, QStringLiteral("Guía"), QStringLiteral("/tmp/guia.pdf")}};
    contents.scenes = {{3.0, QStringLiteral("Solo yo")}};
    EXPECT_EQ(RecordingJournal::decode(RecordingJournal::encode(contents)), contents);

    const QByteArray damaged = R"({"chapters":[{"time":1,"title":"Marcador 1"},{"time":"x"},7],"scenes":"no"})";
    const auto read = RecordingJournal::decode(damaged);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->chapters.size(), 1u);
    EXPECT_EQ(read->chapters[0].title, QStringLiteral("Marcador 1"));
    EXPECT_TRUE(read->scenes.empty());
    EXPECT_EQ(RecordingJournal::decode("[1,2]"), std::nullopt);
    EXPECT_EQ(RecordingJournal::decode("{\"chap"), std::nullopt);
}

TEST(RecordingJournal, EveryNoteRewritesTheFileInOrderAndRemoveTakesItAway) {
    test::TempDir dir;
    const std::filesystem::path video = dir.path() / "clase.mp4";
    auto queue = std::make_shared<SerialQueue>("zelvo.diario.prueba");
    RecordingJournal journal(video, {}, queue);
    for (int i = 1; i <= 20; ++i) {
        journal.addChapter(Chapter{static_cast<double>(i), QStringLiteral("Marcador %1").arg(i), std::nullopt});
    }
    journal.addScene(21, QStringLiteral("Yo en columna"));
    queue->sync([] {});
    QFile file(QString::fromStdString(RecordingJournal::pathFor(video).string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto read = RecordingJournal::decode(file.readAll());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, journal.contents());
    EXPECT_EQ(read->chapters.size(), 20u);
    // Only the journal itself: the temporary files of the atomic writes are gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    journal.remove();
    queue->sync([] {});
    EXPECT_FALSE(std::filesystem::exists(RecordingJournal::pathFor(video)));
}

// A marker taken while the disk is full: the journal on the disk keeps its last whole version, no part of
// the new one is left, and the teacher is told once however many notes fail.
TEST(RecordingJournal, AFullDiskKeepsTheLastWholeJournal) {
    for (const size_t room : {size_t{4096}, size_t{0}}) {
        SCOPED_TRACE(room);
        test::TempDir dir;
        test::SmallDisk disk(dir.path() / "videos", 1 << 20);
        if (!disk.mounted()) {
            GTEST_SKIP() << "a tmpfs needs root";
        }
        test::WriteFailureWatch watch(dir.path() / "app.log");
        const std::filesystem::path video = dir.path() / "videos" / "clase.mp4";
        const std::filesystem::path file = RecordingJournal::pathFor(video);
        auto queue = std::make_shared<SerialQueue>("zelvo.diario.prueba");
        RecordingJournal::Contents contents;
        for (int i = 1; i <= 200; ++i) {
            contents.chapters.push_back(
                Chapter{static_cast<double>(i), QStringLiteral("Marcador %1 de una clase larga").arg(i), std::nullopt});
        }
        RecordingJournal journal(video, contents, queue);
        queue->sync([] {});
        const std::string previous = test::contentsOf(file);
        ASSERT_GT(previous.size(), 8192u);

        ASSERT_TRUE(disk.leaveRoom(room));
        journal.addChapter(Chapter{200, QStringLiteral("Marcador 151"), std::nullopt});
        journal.addScene(201, QStringLiteral("Solo yo"));
        queue->sync([] {});

        EXPECT_EQ(test::contentsOf(file), previous);
        EXPECT_EQ(test::namesUnder(dir.path() / "videos"), std::set<std::string>{file.filename().string()});
        ASSERT_EQ(watch.shown().size(), 1);
        EXPECT_TRUE(watch.notices[0].contains(QString::fromStdString(file.string()))) << watch.notices[0].toStdString();
        EXPECT_EQ(watch.log().count(QString::fromStdString(file.string())), 2) << watch.log().toStdString();
    }
}

} // namespace
} // namespace zelvo
