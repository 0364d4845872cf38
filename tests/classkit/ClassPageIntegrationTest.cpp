#include "TestSupport.h"
#include "classkit/ClassKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed:\n" << process.readAllStandardError().toStdString();
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

TEST(ClassPage, PlaysTheVideoAndJumpsToEachChapterInChromium) {
    test::TempDir dir;
    const fs::path recordings = dir.path() / "Zelvo Studio";
    fs::create_directories(recordings);
    const fs::path video = recordings / "Física · ondas & luz #1?.mp4";
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                    {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=12", "-f", "lavfi",
                     "-i", "sine=frequency=440:duration=12", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                     "-shortest", "-movflags", "+faststart", QString::fromStdString(video.string())},
                    120000));

    const fs::path guide = dir.path() / "Guía práctica.pdf";
    std::ofstream(guide) << "%PDF-1.4\n";
    const KitItem file{QUuid::createUuid(), KitItem::Kind::file, "Guía <práctica>", QString::fromStdString(guide.string())};
    const std::vector<KitItem> items{file, *KitItem::web("https://es.wikipedia.org/wiki/Onda")};
    const std::vector<Chapter> chapters{
        {6.5, "Tema 2", std::nullopt},
        {1.25, "Marcador 1", std::nullopt},
        {3.0, "Guía <práctica>", file.location},
        {9.75, "Cierre & \"fin\"", std::nullopt},
    };
    const auto folder = ClassKit::writeFolder(video, items, chapters, true);
    ASSERT_TRUE(folder);

    const auto output = run(QStringLiteral("node"),
                            {QStringLiteral(CLASSKIT_PAGE_CHECK), QString::fromStdString((*folder / "Ver la clase.html").string()),
                             QString::fromStdString((dir.path() / "perfil").string())},
                            180000);
    ASSERT_TRUE(output);
    const QJsonObject result = QJsonDocument::fromJson(*output).object();
    ASSERT_FALSE(result.isEmpty()) << output->toStdString();

    EXPECT_TRUE(result["errors"].toArray().isEmpty()) << output->toStdString();
    EXPECT_NEAR(result["metadata"].toObject()["duration"].toDouble(), 12.0, 0.2) << output->toStdString();

    struct Expected {
        const char* t;
        const char* stamp;
        const char* title;
    };
    const Expected expected[] = {
        {"1.25", "00:01", "Marcador 1"}, {"3.0", "00:03", "Guía <práctica>"}, {"6.5", "00:06", "Tema 2"},
        {"9.75", "00:09", "Cierre & \"fin\""}};
    const QJsonArray listed = result["chapters"].toArray();
    const QJsonArray seeks = result["seeks"].toArray();
    ASSERT_EQ(listed.size(), 4) << output->toStdString();
    ASSERT_EQ(seeks.size(), 4) << output->toStdString();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].t);
        const QJsonObject chapter = listed[i].toObject();
        EXPECT_EQ(chapter["t"].toString(), QString::fromUtf8(expected[i].t));
        EXPECT_EQ(chapter["stamp"].toString(), QString::fromUtf8(expected[i].stamp));
        EXPECT_EQ(chapter["title"].toString(), QString::fromUtf8(expected[i].title));
        // The click seeks and starts playing; the check pauses soon after, so allow what played between.
        const double time = QString::fromUtf8(expected[i].t).toDouble();
        const double current = seeks[i].toObject()["currentTime"].toDouble();
        EXPECT_GE(current, time - 0.01);
        EXPECT_LE(current, time + 2.0);
    }
}

} // namespace
} // namespace zelvo
