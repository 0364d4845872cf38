#include "library/DriveShare.h"

#include "LibraryFixture.h"
#include "TestSupport.h"
#include "library/Library.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <atomic>
#include <fstream>
#include <mutex>
#include <semaphore>

namespace zelvo {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const QString validID = QStringLiteral("1aB2cD3eF4gH5iJ6kL7mN8oP9qR0");

void setAttribute(const fs::path& path, const std::string& name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

// A Drive sync folder under a private home, a store of recordings and a clock that only moves when
// the service sleeps. In gated mode each sleep waits for the test to let it pass.
class DriveShareTest : public ::testing::Test {
protected:
    test::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path recordings = dir.path() / "Zelvo Studio";
    const fs::path myDrive = home / "GoogleDrive" / "Mi unidad";
    const fs::path target = myDrive / "Zelvo Studio";

    std::atomic<int64_t> clockMillis{0};
    std::atomic<bool> gated{false};
    std::counting_semaphore<1000> passes{0};
    std::atomic<int> sleeps{0};

    bool installed = true;
    int appOpenings = 0;
    QString pasteboard;
    std::vector<QUrl> opened;
    std::vector<fs::path> revealed;

    // The rclone the service finds (empty: none), and the titles a stand-in GVfs mount shows.
    QString rclone;
    std::mutex titlesMutex;
    std::map<fs::path, QString> titles;
    const fs::path gvfs = dir.path() / "gvfs";

    std::unique_ptr<Library> library;
    std::unique_ptr<DriveShare> drive;

    void SetUp() override {
        fs::create_directories(recordings);
        fs::create_directories(home);
        test::writeFile(recordings / "Clase 3.mp4", "video");
        library = std::make_unique<Library>(recordings);

        DriveShare::Environment env;
        env.home = home;
        env.gvfsMounts = gvfs;
        env.rclone = [this] { return rclone; };
        env.displayName = [this](const fs::path& path) {
            std::lock_guard lock(titlesMutex);
            const auto found = titles.find(path);
            return found == titles.end() ? QString() : found->second;
        };
        env.isInstalled = [this] { return installed; };
        env.openDriveApp = [this] { ++appOpenings; };
        env.openURL = [this](const QUrl& url) { opened.push_back(url); };
        env.reveal = [this](const fs::path& path) { revealed.push_back(path); };
        env.setPasteboard = [this](const QString& text) { pasteboard = text; };
        env.library = library.get();
        env.clock = [this] { return static_cast<double>(clockMillis.load()) / 1000.0; };
        env.sleep = [this](double seconds, const std::function<bool()>& woken) {
            if (gated) {
                while (!passes.try_acquire_for(10ms)) {
                    if (woken()) {
                        return;
                    }
                }
            }
            clockMillis += static_cast<int64_t>(seconds * 1000);
            ++sleeps;
        };
        drive = std::make_unique<DriveShare>(env);
    }

    void TearDown() override {
        passes.release(500);
        drive.reset();
    }

    Recording row() const { return library->items->front(); }

    std::optional<DriveShare::Status> statusNow() const { return drive->statusOf(recordings / "Clase 3.mp4"); }

    bool waitFor(const DriveShare::Status& expected) {
        return test::waitUntil([&] { return statusNow() == expected; }, 20s);
    }
};

} // namespace

TEST_F(DriveShareTest, FindsMyDriveAmongTheRoots) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a My Drive name", {"Insync/ana@colegio.es/Mi unidad", "Insync/ana@colegio.es/Otra"},
         "Insync/ana@colegio.es/Mi unidad"},
        {"the one other folder", {"GoogleDrive/Shared drives", "GoogleDrive/.oculta", "GoogleDrive/Personal"},
         "GoogleDrive/Personal"},
        {"two others skip to the next root",
         {"GoogleDrive/Uno", "GoogleDrive/Dos", "google-drive/Meine Ablage"}, "google-drive/Meine Ablage"},
        {"the names in their order", {"Google Drive/Mon Drive", "Google Drive/My Drive"}, "Google Drive/My Drive"},
        {"only excluded folders", {"GoogleDrive/Shared drives", "GoogleDrive/Other computers"}, std::nullopt},
        {"no Drive at all", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir caseHome;
        for (const auto& folder : c.folders) {
            fs::create_directories(caseHome.path() / folder);
        }
        const auto found = DriveShare::myDrive(caseHome.path());
        if (c.expected) {
            EXPECT_EQ(found, caseHome.path() / *c.expected) << c.name;
        } else {
            EXPECT_FALSE(found.has_value()) << c.name;
        }
    }
}

TEST_F(DriveShareTest, ReadsOnlyUsableIdentifiers) {
    struct Case {
        std::string name;
        std::string value;
        std::optional<QString> expected;
    };
    const std::string id = validID.toStdString();
    const std::vector<Case> cases = {
        {"user.drivefs.item-id", id, validID},
        {"user.DRIVEFS.ITEM-ID", id, validID},
        {"user.com.google.drivefs.id", id, validID},
        {"user.drivefs.item-id", id + std::string("\0", 1), validID},
        {"user.drivefs.item-id", " " + id + "\n", validID},
        {"user.drivefs.item-id", "local" + id, std::nullopt},
        {"user.drivefs.item-id", id.substr(0, 19), std::nullopt},
        {"user.drivefs.item-id", id.substr(0, 20), validID.left(20)},
        {"user.drivefs.item-id", id.substr(0, 10) + "." + id.substr(10), std::nullopt},
        {"user.drivefs.item-id", id.substr(0, 10) + " " + id.substr(10), std::nullopt},
        {"user.other", id, std::nullopt},
        // A name that is not UTF-8 is skipped, whatever it contains.
        {"user.\xff.item-id", id, std::nullopt},
    };
    for (const auto& c : cases) {
        test::TempDir caseDir;
        const auto file = caseDir.path() / "f";
        test::writeFile(file);
        setAttribute(file, c.name, c.value);
        EXPECT_EQ(DriveShare::driveID(file), c.expected) << c.name << " = " << c.value;
    }

    // A refused value does not hide a good one further down the list.
    test::TempDir caseDir;
    const auto file = caseDir.path() / "f";
    test::writeFile(file);
    setAttribute(file, "user.a.item-id", "corto");
    setAttribute(file, "user.b.item-id", id);
    EXPECT_EQ(DriveShare::driveID(file), validID);
}

TEST_F(DriveShareTest, NamesTheCopyAfterTheTakenOnes) {
    fs::create_directories(target);
    test::writeFile(target / "Clase 3.mp4");
    test::writeFile(target / "Clase 3 (2).mp4");
    test::writeFile(target / "Notas");
    EXPECT_EQ(DriveShare::copyTarget(target, "/x/Clase 3.mp4"), target / "Clase 3 (3).mp4");
    EXPECT_EQ(DriveShare::copyTarget(target, "/x/Nueva.mp4"), target / "Nueva.mp4");
    EXPECT_EQ(DriveShare::copyTarget(target, "/x/Notas"), target / "Notas (2).");
}

TEST_F(DriveShareTest, LinksUseTheDriveWebAddresses) {
    EXPECT_EQ(DriveShare::fileLink("abc"), QStringLiteral("https://drive.google.com/file/d/abc/view?usp=sharing"));
    EXPECT_EQ(DriveShare::folderLink("abc"), QStringLiteral("https://drive.google.com/drive/folders/abc"));
    EXPECT_EQ(DriveShare::folderName(), QStringLiteral("Zelvo Studio"));
}

TEST_F(DriveShareTest, StoredLinkIsCopiedWithoutAskingDrive) {
    installed = false;
    library->setDriveLink(QStringLiteral("https://drive.google.com/file/d/guardado/view?usp=sharing"),
                          recordings / "Clase 3.mp4");
    drive->share(row());
    EXPECT_EQ(statusNow(), DriveShare::Status(DriveShare::Ready{row().driveLink.value()}));
    EXPECT_EQ(pasteboard, row().driveLink.value());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DriveShareTest, ReportsAMissingDriveTool) {
    installed = false;
    drive->share(row());
    EXPECT_EQ(statusNow(), DriveShare::Status(DriveShare::Failed{DriveShare::noDriveText()}));
    EXPECT_TRUE(DriveShare::noDriveText().contains(QStringLiteral("rclone config")));
    EXPECT_TRUE(DriveShare::noDriveText().contains(QStringLiteral("Cuentas en línea")));
    EXPECT_EQ(appOpenings, 0);

    installed = true;
    drive->share(row());
    EXPECT_EQ(statusNow(), DriveShare::Status(DriveShare::Failed{DriveShare::signInText()}));
    EXPECT_EQ(appOpenings, 1);
    EXPECT_TRUE(pasteboard.isEmpty());
}

TEST_F(DriveShareTest, CopiesWaitsForTheIdentifierAndStoresTheLink) {
    fs::create_directories(myDrive);
    gated = true;
    drive->share(row());
    EXPECT_EQ(statusNow(), DriveShare::Status(DriveShare::Copying{}));

    ASSERT_TRUE(waitFor(DriveShare::Uploading{0}));
    const auto copy = target / "Clase 3.mp4";
    EXPECT_EQ(test::readFile(copy), QByteArray("video"));

    // A second press while waiting starts nothing.
    drive->share(row());
    EXPECT_EQ(statusNow(), DriveShare::Status(DriveShare::Uploading{0}));
    passes.release();
    ASSERT_TRUE(waitFor(DriveShare::Uploading{2}));
    EXPECT_FALSE(fs::exists(target / "Clase 3 (2).mp4"));

    setAttribute(copy, "user.drivefs.item-id", validID.toStdString());
    passes.release();
    const QString link = DriveShare::fileLink(validID);
    ASSERT_TRUE(waitFor(DriveShare::Ready{link}));
    EXPECT_EQ(pasteboard, link);
    EXPECT_EQ(row().driveLink, link);
    EXPECT_EQ(library->meta().at("Clase 3.mp4").driveLink, link);
    EXPECT_TRUE(revealed.empty());
}

TEST_F(DriveShareTest, GivesUpAfterTheBareWaitWhenTheCopyIsNeverTouched) {
    fs::create_directories(myDrive);
    drive->share(row());
    const auto copy = target / "Clase 3.mp4";
    ASSERT_TRUE(waitFor(DriveShare::Manual{copy, false}));
    // Passes at 0, 2 … 44 s; the one at 46 s gives up, and the Drive web page is opened, where the
    // link can be copied by hand.
    EXPECT_EQ(sleeps.load(), 23);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://drive.google.com/drive/my-drive")});
    EXPECT_TRUE(revealed.empty());

    // A new attempt copies again under the next free name. Drive now knows the folder: its own page
    // is opened, and the status says so.
    setAttribute(target, "user.drivefs.item-id", validID.toStdString());
    drive->share(row());
    ASSERT_TRUE(waitFor(DriveShare::Manual{target / "Clase 3 (2).mp4", true}));
    EXPECT_EQ(opened.back(), QUrl(DriveShare::folderLink(validID)));
}

TEST_F(DriveShareTest, WaitsTheLongestWhenTheCopyHasOtherAttributes) {
    fs::create_directories(myDrive);
    gated = true;
    drive->share(row());
    ASSERT_TRUE(waitFor(DriveShare::Uploading{0}));
    const auto copy = target / "Clase 3.mp4";
    setAttribute(copy, "user.drivefs.status", "syncing");
    gated = false;
    passes.release();
    ASSERT_TRUE(waitFor(DriveShare::Manual{copy}));
    EXPECT_EQ(sleeps.load(), 900);
}

TEST_F(DriveShareTest, ReportsAFailedCopy) {
    fs::create_directories(myDrive);
    test::writeFile(target, "un archivo donde iría la carpeta");
    drive->share(row());
    ASSERT_TRUE(test::waitUntil([&] { return statusNow() && std::holds_alternative<DriveShare::Failed>(*statusNow()); },
                                20s));
    const QString message = std::get<DriveShare::Failed>(*statusNow()).message;
    EXPECT_TRUE(message.startsWith(QStringLiteral("No se pudo copiar a Google Drive: "))) << message.toStdString();
    EXPECT_GT(message.size(), 34);
}

TEST_F(DriveShareTest, OpensTheFolderOnTheWebOrMyDrive) {
    drive->openFolderInDrive();
    fs::create_directories(target);
    drive->openFolderInDrive();
    setAttribute(target, "user.drivefs.item-id", validID.toStdString());
    drive->openFolderInDrive();
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], QUrl("https://drive.google.com/drive/my-drive"));
    EXPECT_EQ(opened[1], QUrl("https://drive.google.com/drive/my-drive"));
    EXPECT_EQ(opened[2], QUrl(DriveShare::folderLink(validID)));
    EXPECT_EQ(drive->folderURL(), target);
}

namespace {

// A stand-in for rclone: a remote "escuela" of type drive whose files lie in remote/ beside the
// script; a copy gets the id kept in the file "id" there, if any. Every call's arguments are logged,
// one call a line, the arguments separated by US characters.
const char* const standInRclone = R"SH(#!/bin/bash
here=$(dirname "$0")
{ for a in "$@"; do printf '%s\x1f' "$a"; done; echo; } >> "$here/calls"
case "$1" in
listremotes) printf 'casa:   local\nescuela:   drive\n' ;;
lsjson)
  dir="$here/remote/${4#*:}"
  printf '['; sep=''
  for f in "$dir"/*; do
    [ -f "$f" ] || continue
    case "$f" in *.id) continue ;; esac
    n=$(basename "$f"); id=''
    [ -f "$f.id" ] && id=$(cat "$f.id")
    printf '%s{"Path":"%s","Name":"%s","Size":5,"ID":"%s"}' "$sep" "$n" "$n" "$id"; sep=','
  done
  printf ']\n' ;;
copyto)
  if [ -f "$here/fail" ]; then cat "$here/fail" >&2; exit 1; fi
  rel="${9#*:}"
  echo "Transferred: 2 B / 5 B, 40%, 1 B/s, ETA 3s" >&2
  mkdir -p "$here/remote/$(dirname "$rel")"
  cp -- "$8" "$here/remote/$rel"
  [ -f "$here/id" ] && cp "$here/id" "$here/remote/$rel.id"
  ;;
esac
exit 0
)SH";

} // namespace

class DriveShareRcloneTest : public DriveShareTest {
protected:
    const fs::path bin = dir.path() / "bin";
    const fs::path remote = bin / "remote" / "Zelvo Studio";
    QByteArray oldPath = qgetenv("PATH");

    void SetUp() override {
        DriveShareTest::SetUp();
        fs::create_directories(remote);
        {
            std::ofstream script(bin / "rclone");
            script << standInRclone;
        }
        fs::permissions(bin / "rclone", fs::perms::owner_all);
        qputenv("PATH", QByteArray(bin.c_str()) + ':' + oldPath);
        rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    }

    void TearDown() override {
        DriveShareTest::TearDown();
        qputenv("PATH", oldPath);
    }

    std::vector<QStringList> calls() const {
        std::vector<QStringList> lines;
        for (const QByteArray& line : test::readFile(bin / "calls").split('\n')) {
            if (!line.isEmpty()) {
                QStringList arguments = QString::fromUtf8(line).split(QChar(0x1f));
                arguments.removeLast();
                lines.push_back(arguments);
            }
        }
        return lines;
    }
};

TEST_F(DriveShareRcloneTest, CopiesThroughTheDriveRemoteAndReadsTheIdItLists) {
    ASSERT_FALSE(rclone.isEmpty());
    EXPECT_EQ(DriveShare::rcloneRemote(rclone), QStringLiteral("escuela"));
    test::writeFile(bin / "id", validID.toUtf8());
    test::writeFile(remote / "Clase 3.mp4", "antes");

    drive->share(row());
    const QString link = DriveShare::fileLink(validID);
    ASSERT_TRUE(waitFor(DriveShare::Ready{link}));
    // The earlier copy keeps its name; the new one is numbered.
    EXPECT_EQ(test::readFile(remote / "Clase 3 (2).mp4"), QByteArray("video"));
    EXPECT_EQ(pasteboard, link);
    EXPECT_EQ(row().driveLink, link);
    const auto log = calls();
    const auto copy = std::find_if(log.begin(), log.end(), [](const QStringList& c) { return c.value(0) == "copyto"; });
    ASSERT_NE(copy, log.end());
    EXPECT_EQ(copy->mid(copy->size() - 3),
              (QStringList{"--", QString::fromStdString((recordings / "Clase 3.mp4").string()),
                           "escuela:Zelvo Studio/Clase 3 (2).mp4"}));
}

TEST_F(DriveShareRcloneTest, AFailedCopyShowsRclonesMessageWithoutItsTimestamp) {
    test::writeFile(bin / "fail", "2026/12/16 10:00:00 ERROR : Clase 3.mp4: Failed to copy: quota exceeded\n"
                                  "2026/12/16 10:00:00 Failed to copyto: quota exceeded\n");
    drive->share(row());
    ASSERT_TRUE(waitFor(
        DriveShare::Failed{QStringLiteral("No se pudo copiar a Google Drive: Failed to copyto: quota exceeded")}));
}

TEST_F(DriveShareRcloneTest, WaitsForTheIdAndPassesNamesUntouched) {
    const std::string name = "Clase $(touch hecho); 'x' `y` -n.mp4";
    test::writeFile(recordings / name, "video");
    library->reload();
    const auto row = [&] {
        for (const auto& r : library->items.get()) {
            if (r.url.filename() == name) {
                return r;
            }
        }
        return Recording{};
    }();
    ASSERT_FALSE(row.url.empty());
    gated = true;
    drive->share(row);
    ASSERT_TRUE(test::waitUntil([&] { return drive->statusOf(row.url) == DriveShare::Status(DriveShare::Uploading{0}); },
                                20s));
    EXPECT_EQ(test::readFile(remote / name), QByteArray("video"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "hecho"));
    EXPECT_FALSE(fs::exists(bin / "hecho"));

    test::writeFile(remote / (name + ".id"), validID.toUtf8());
    passes.release();
    ASSERT_TRUE(test::waitUntil(
        [&] { return drive->statusOf(row.url) == DriveShare::Status(DriveShare::Ready{DriveShare::fileLink(validID)}); },
        20s));
}

TEST_F(DriveShareTest, ReadsTheIdThatTheGnomeMountGivesTheCopy) {
    const fs::path mount = gvfs / "google-drive:host=gmail.com,user=ana";
    const fs::path myDriveOnMount = mount / "0AFmiUnidadXXXXXXXXXXXXXXX";
    fs::create_directories(myDriveOnMount);
    fs::create_directories(mount / "0BOtraCarpetaXXXXXXXXXXXXXX");
    // No entry titled as My Drive: the mount shows My Drive's own files (older GVfs).
    EXPECT_EQ(drive->folderURL(), mount / "Zelvo Studio");
    {
        std::lock_guard lock(titlesMutex);
        titles[myDriveOnMount] = QStringLiteral("Mi unidad");
    }
    EXPECT_EQ(DriveShare::gvfsDrives(gvfs), std::vector<fs::path>{mount});
    EXPECT_EQ(drive->folderURL(), myDriveOnMount / "Zelvo Studio");

    gated = true;
    drive->share(row());
    ASSERT_TRUE(waitFor(DriveShare::Uploading{0}));
    const fs::path copy = myDriveOnMount / "Zelvo Studio" / "Clase 3.mp4";
    EXPECT_EQ(test::readFile(copy), QByteArray("video"));

    // GVfs lists the uploaded file under its id, with the copy's name as its title.
    const fs::path listed = myDriveOnMount / "Zelvo Studio" / validID.toStdString();
    fs::rename(copy, listed);
    {
        std::lock_guard lock(titlesMutex);
        titles[listed] = QStringLiteral("Clase 3.mp4");
    }
    passes.release();
    ASSERT_TRUE(waitFor(DriveShare::Ready{DriveShare::fileLink(validID)}));
}

TEST_F(DriveShareTest, ReadsRcloneOutput) {
    EXPECT_EQ(DriveShare::listedID(R"([{"Name":"a.mp4","ID":"short"},{"Name":"b.mp4","ID":"1aB2cD3eF4gH5iJ6kL7mN8oP9qR0"}])",
                                   "b.mp4"),
              validID);
    EXPECT_EQ(DriveShare::listedID(R"([{"Name":"a.mp4","ID":"short"}])", "a.mp4"), std::nullopt);
    EXPECT_EQ(DriveShare::listedID("no es json", "a.mp4"), std::nullopt);
    EXPECT_EQ(DriveShare::progressPercent("1 B / 5 B, 20%, 1 B/s\n3 B / 5 B, 60%, 1 B/s"), 60);
    EXPECT_EQ(DriveShare::progressPercent("sin progreso"), std::nullopt);
}

TEST(DriveShareRcloneFailureTest, ShowsTheLastLineWithoutRclonesLogPrefix) {
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"2026/12/16 10:00:00 ERROR : Clase 3.mp4: Failed to copy: quota exceeded\n",
         "Clase 3.mp4: Failed to copy: quota exceeded"},
        {"2026/12/16 10:00:00 NOTICE: 0 B / 5 B, 0%\n2026/12/16 10:00:01 Failed to copyto: directory not found",
         "Failed to copyto: directory not found"},
        {"2026/12/16 10:00:00.123456 CRITICAL: Failed to create file system: token expired",
         "Failed to create file system: token expired"},
        {"2026/12/16 10:00:00 INFO  : ya está", "ya está"},
        // A line that is not rclone's log keeps its text, colons and dates inside it too.
        {"Error: 2026/12/16 cuota", "Error: 2026/12/16 cuota"},
        {"2026/12/16 10:00:00 ERROR : \n", "rclone terminó con un error."},
        {"", "rclone terminó con un error."},
    };
    for (const auto& [output, shown] : cases) {
        EXPECT_EQ(DriveShare::rcloneFailure(output), shown) << output.toStdString();
    }
}

} // namespace zelvo
