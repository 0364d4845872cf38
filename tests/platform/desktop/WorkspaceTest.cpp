#include "platform/desktop/Workspace.h"

#include "WorkspaceFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zelvo {

TEST(WorkspaceTest, OpenHandsTheUrlToTheDesktop) {
    test::OpenedUrls opened(QStringLiteral("https"));
    EXPECT_TRUE(Workspace::open(QUrl(QStringLiteral("https://example.org/clase"))));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.front(), QUrl(QStringLiteral("https://example.org/clase")));
}

TEST(WorkspaceTest, RevealWithoutSessionBusOpensTheFolder) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    test::OpenedUrls opened(QStringLiteral("file"));
    Workspace::reveal("/tmp/zelvo/Clase 1.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.front().toLocalFile(), QStringLiteral("/tmp/zelvo"));
}

// A stand-in xdg-email on the PATH writes its arguments, one a line, beside itself.
TEST(WorkspaceTest, MailCarriesTheFileAsOneArgumentOrSaysThereIsNoMailer) {
    test::TempDir dir;
    const QByteArray oldPath = qgetenv("PATH");
    const struct Restore {
        QByteArray path;
        ~Restore() { qputenv("PATH", path); }
    } restore{oldPath};
    qputenv("PATH", dir.qpath().toUtf8());
    const std::filesystem::path file = dir.path() / "Clase 3 'repaso' $(date) -n.mp4";
    EXPECT_FALSE(Workspace::mailFile(file));

    const std::filesystem::path log = dir.path() / "arguments";
    {
        std::ofstream script(dir.path() / "xdg-email");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << log.string() << ".part\"\n"
               << "/bin/mv \"" << log.string() << ".part\" \"" << log.string() << "\"\n";
    }
    std::filesystem::permissions(dir.path() / "xdg-email", std::filesystem::perms::owner_all);
    EXPECT_TRUE(Workspace::mailFile(file));
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(log); }));
    QFile written(QString::fromStdString(log.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QStringLiteral("--attach\n") + QString::fromStdString(file.string()) + QLatin1Char('\n'));
}

TEST(WorkspaceTest, OpenWithWithoutSessionBusOpensTheFile) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    test::OpenedUrls opened(QStringLiteral("file"));
    Workspace::openWith("/tmp/zelvo/Clase 1.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls.front().toLocalFile(), QStringLiteral("/tmp/zelvo/Clase 1.mp4"));
}

} // namespace zelvo
