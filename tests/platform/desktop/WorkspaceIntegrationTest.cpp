#include "platform/desktop/Workspace.h"

#include "platform/core/Error.h"
#include "WorkspaceFixture.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace zelvo {

namespace {

// A file manager on the session bus that only records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// The desktop portal's OpenURI on the session bus: records the file behind each descriptor it is handed
// and the options of the call.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    QStringList files;
    QVariantMap options;
public slots:
    QDBusObjectPath OpenFile(const QString&, const QDBusUnixFileDescriptor& fd, const QVariantMap& given) {
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd.fileDescriptor());
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
        files += QString::fromUtf8(target, length > 0 ? length : 0);
        options = given;
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/zelvo"));
    }
};

// A private session bus for this program, started before anything connects to one.
class PrivateBus {
public:
    PrivateBus() {
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--fork"),
                                                      QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        daemon.waitForFinished(10000);
        const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (lines.size() >= 2) {
            address = lines[0].trimmed();
            pid = lines[1].trimmed().toInt();
            setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
        }
    }
    ~PrivateBus() {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
    QString address;
    int pid = 0;
};

PrivateBus& privateBus() {
    static PrivateBus bus;
    return bus;
}

std::filesystem::path trashFolder() {
    return std::filesystem::path(std::getenv("HOME")) / ".local/share/Trash";
}

} // namespace

TEST(WorkspaceIntegrationTest, RevealAsksTheFileManagerThenFallsBack) {
    ASSERT_FALSE(privateBus().address.isEmpty());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    {
        test::OpenedUrls opened(QStringLiteral("file"));
        Workspace::reveal("/tmp/Zelvo Studio/Clase 1.mp4");
        ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(opened.urls.front().toLocalFile(), QStringLiteral("/tmp/Zelvo Studio"));
    }

    QDBusConnection other = QDBusConnection::connectToBus(privateBus().address, QStringLiteral("fake-file-manager"));
    FakeFileManager manager;
    ASSERT_TRUE(other.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                     QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(other.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    test::OpenedUrls opened(QStringLiteral("file"));
    Workspace::reveal("/tmp/Zelvo Studio/Clase 1.mp4");
    ASSERT_TRUE(test::waitUntil([&] { return !manager.shown.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(manager.shown, QStringList{QStringLiteral("file:///tmp/Zelvo%20Studio/Clase%201.mp4")});
    test::pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(opened.urls.isEmpty());
    other.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
}

TEST(WorkspaceIntegrationTest, OpenWithHandsTheFileToThePortalAndAsksForAChooser) {
    ASSERT_FALSE(privateBus().address.isEmpty());
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "Clase 2 'repaso'.mp4";
    std::ofstream(file) << "video";

    QDBusConnection other = QDBusConnection::connectToBus(privateBus().address, QStringLiteral("fake-portal"));
    FakePortal portal;
    ASSERT_TRUE(other.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                     QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(other.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    test::OpenedUrls opened(QStringLiteral("file"));
    Workspace::openWith(file);
    ASSERT_TRUE(test::waitUntil([&] { return !portal.files.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(portal.files, QStringList{QString::fromStdString(file.string())});
    EXPECT_EQ(portal.options.value(QStringLiteral("ask")), QVariant(true));
    EXPECT_EQ(portal.options.value(QStringLiteral("writable")), QVariant(false));
    test::pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(opened.urls.isEmpty()) << "the default application is only the fallback";
    other.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));

    // Without a portal the default application opens the file.
    Workspace::openWith(file);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(opened.urls.front().toLocalFile(), QString::fromStdString(file.string()));
}

TEST(WorkspaceIntegrationTest, RecycleMovesFilesAndFoldersToTheTrash) {
    const auto home = std::filesystem::path(std::getenv("HOME"));
    const auto video = home / "Clase 2.mp4";
    std::ofstream(video) << "video";
    const auto folder = home / "Clase 2 · material";
    std::filesystem::create_directories(folder / "Material");

    EXPECT_EQ(Workspace::recycle(video), trashFolder() / "files" / "Clase 2.mp4");
    Workspace::recycle(folder);

    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(trashFolder() / "files" / "Clase 2.mp4"));
    EXPECT_TRUE(std::filesystem::exists(trashFolder() / "files" / "Clase 2 · material" / "Material"));
    EXPECT_TRUE(std::filesystem::exists(trashFolder() / "info" / "Clase 2.mp4.trashinfo"));
}

TEST(WorkspaceIntegrationTest, RestorePutsATrashedFileBack) {
    const auto video = std::filesystem::path(std::getenv("HOME")) / "Clase 4.mp4";
    std::ofstream(video) << "video";
    const auto trashed = Workspace::recycle(video);

    Workspace::restore(trashed, video);

    EXPECT_TRUE(std::filesystem::exists(video));
    EXPECT_FALSE(std::filesystem::exists(trashed));
    EXPECT_FALSE(std::filesystem::exists(trashFolder() / "info" / "Clase 4.mp4.trashinfo"));
}

TEST(WorkspaceIntegrationTest, RecycleWithoutAUsableTrashLeavesTheFileInPlace) {
    const auto video = std::filesystem::path(std::getenv("HOME")) / "Clase 5.mp4";
    std::ofstream(video) << "video";
    const auto aside = trashFolder().string() + ".aparte";
    std::filesystem::create_directories(trashFolder());
    std::filesystem::rename(trashFolder(), aside);
    std::ofstream(trashFolder()) << "no es una carpeta";

    EXPECT_THROW(Workspace::recycle(video), Error);

    EXPECT_TRUE(std::filesystem::exists(video));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "files" / "Clase 5.mp4"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "info" / "Clase 5.mp4.trashinfo"));
    std::filesystem::remove(trashFolder());
    std::filesystem::rename(aside, trashFolder());
}

TEST(WorkspaceIntegrationTest, RecycleOfAMissingFileThrows) {
    const auto missing = std::filesystem::path(std::getenv("HOME")) / "no-existe.mp4";
    try {
        Workspace::recycle(missing);
        FAIL() << "expected an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.localizedDescription(), "No se encuentra «no-existe.mp4».");
    }
}

} // namespace zelvo

#include "WorkspaceIntegrationTest.moc"
