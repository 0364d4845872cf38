#include "settings/WriteFailures.h"

#include "SmallDisk.h"
#include "TestSupport.h"
#include "WriteFailureWatch.h"
#include "platform/core/WholeFile.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace zelvo {

namespace fs = std::filesystem;

TEST(WriteFailures, TellsOncePerFileUntilItIsWrittenAgainAndLogsEveryFailure) {
    test::TempDir dir;
    test::WriteFailureWatch watch(dir.path() / "app.log");
    const fs::path sidecar = "/grabaciones/.zelvo-studio.json";
    const fs::path record = "/grabaciones/clase · material/.clase.json";
    const auto full = [](const fs::path& file) { return WholeFile::failure(file, WholeFile::Step::write, ENOSPC); };

    // Two files fail together, then again at the next tries: one notice names both.
    WholeFile::report(sidecar, full(sidecar));
    WholeFile::report(record, full(record));
    WholeFile::report(sidecar, full(sidecar));
    ASSERT_EQ(watch.shown().size(), 1);
    EXPECT_EQ(watch.notices[0].count(QStringLiteral("No se pudo guardar «")), 2) << watch.notices[0].toStdString();
    EXPECT_TRUE(watch.notices[0].contains(QString::fromStdString(sidecar.string())));
    EXPECT_TRUE(watch.notices[0].contains(QString::fromStdString(record.string())));
    EXPECT_TRUE(watch.notices[0].contains(QStringLiteral("no queda espacio en el disco")));
    WholeFile::report(record, full(record));
    EXPECT_EQ(watch.shown().size(), 1);

    // Written whole once: its next failure is told again; the other file's is not.
    WholeFile::report(sidecar, std::nullopt);
    WholeFile::report(sidecar, full(sidecar));
    WholeFile::report(record, full(record));
    ASSERT_EQ(watch.shown().size(), 2);
    EXPECT_TRUE(watch.notices[1].contains(QString::fromStdString(sidecar.string())));
    EXPECT_FALSE(watch.notices[1].contains(QString::fromStdString(record.string())));

    const QString log = watch.log();
    EXPECT_EQ(log.count(QStringLiteral("No se pudo guardar «/grabaciones/.zelvo-studio.json» (al escribirlo): no queda "
                                       "espacio en el disco. [zelvo.archivo 28]")),
              3)
        << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral(".clase.json» (al escribirlo)")), 3);
    EXPECT_EQ(log.count(QStringLiteral("Archivo guardado de nuevo: /grabaciones/.zelvo-studio.json")), 1);
}

TEST(WriteFailures, TheSettingsStoreOnAFullDiskKeepsItsFileAndTellsOnce) {
    test::TempDir dir;
    test::WriteFailureWatch watch(dir.path() / "app.log");
    test::SmallDisk disk(dir.path() / "config", 1 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << "a tmpfs needs root";
    }
    const fs::path file = dir.path() / "config" / "defaults.json";
    std::string previous;
    {
        UserDefaults store(file);
        store.set(QStringLiteral("scriptText"), QStringLiteral("Hola, clase"));
        store.synchronize();
        previous = test::contentsOf(file);
        ASSERT_FALSE(previous.empty());

        ASSERT_TRUE(disk.leaveRoom(4096));
        store.set(QStringLiteral("scriptText"), QString(40000, QLatin1Char('g')));
        store.synchronize();
        store.set(QStringLiteral("mirror"), false);
        store.synchronize();
        EXPECT_EQ(test::contentsOf(file), previous);
        EXPECT_EQ(test::namesUnder(dir.path() / "config"), std::set<std::string>{"defaults.json"});
    } // the store's last write, at its end, fails the same way
    EXPECT_EQ(test::contentsOf(file), previous);
    EXPECT_EQ(test::namesUnder(dir.path() / "config"), std::set<std::string>{"defaults.json"});

    ASSERT_EQ(watch.shown().size(), 1);
    EXPECT_TRUE(watch.notices[0].contains(QString::fromStdString(file.string())));
    const QString cause = QString::fromStdString(WholeFile::causeText(ENOSPC));
    EXPECT_TRUE(watch.notices[0].contains(cause)) << watch.notices[0].toStdString();
    EXPECT_GE(watch.log().count(QString::fromStdString(file.string()) + QStringLiteral("» (al escribirlo): ") + cause),
              2)
        << watch.log().toStdString();
}

// The log lies on the disk that filled: the half-written temporary file is gone before the failure is
// logged, so the line that names it has the room it gave back.
TEST(WriteFailures, TheLogOnTheFullDiskStillNamesTheFailure) {
    test::TempDir dir;
    test::SmallDisk disk(dir.path() / "home", 1 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << "a tmpfs needs root";
    }
    const fs::path log = dir.path() / "home" / "app.log";
    test::WriteFailureWatch watch(log);
    const fs::path file = dir.path() / "home" / ".zelvo-studio.json";
    ASSERT_TRUE(disk.leaveRoom(8192));

    EXPECT_THROW(WholeFile::write(file, std::string(64 * 1024, 'z')), Error);

    EXPECT_TRUE(watch.log().contains(QString::fromStdString(file.string()) +
                                     QStringLiteral("» (al escribirlo): no queda espacio en el disco.")))
        << watch.log().toStdString();
}

} // namespace zelvo
