#include "settings/SetAsideFiles.h"

#include "TestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "settings/DiagLog.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

QString readText(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

} // namespace

TEST(SetAsideFilesTest, EachFileIsLoggedAtOnceAndShownOnceInOneNotice) {
    test::TempDir dir;
    DiagLog::setFile(dir.path() / "app.log");
    {
        QFile damaged(QString::fromStdString((dir.path() / "defaults.json").string()));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"a\": [[[");
    }
    UserDefaults::setStandardFile(dir.path() / "defaults.json");

    // Reported before anything can show them: they wait.
    SetAsideFiles::reportSettingsStore();
    SetAsideFiles::report(QStringLiteral("Los datos de la biblioteca estaban dañados."), dir.path() / "sidecar.json",
                          QStringLiteral("/copia/sidecar.json.bad-1"), QStringLiteral("ilegible"));
    const QString logged = readText(dir.path() / "app.log");
    EXPECT_TRUE(logged.contains(QStringLiteral("defaults.json.bad-"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("/copia/sidecar.json.bad-1")));

    QStringList shown;
    SetAsideFiles::setNoticeShower([&](const QString& text) { shown.append(text); });
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }));
    test::pump(std::chrono::milliseconds(50));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Los ajustes estaban dañados")));
    EXPECT_TRUE(shown.first().contains(QStringLiteral("Copia guardada en: /copia/sidecar.json.bad-1")));

    // Nothing new: nothing more is shown.
    SetAsideFiles::setNoticeShower([&](const QString& text) { shown.append(text); });
    test::pump(std::chrono::milliseconds(50));
    EXPECT_EQ(shown.size(), 1);

    SetAsideFiles::setNoticeShower({});
    UserDefaults::setStandardFile(std::nullopt);
    DiagLog::setFile(std::nullopt);
}

} // namespace zelvo
