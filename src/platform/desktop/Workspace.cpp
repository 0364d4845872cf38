#include "platform/desktop/Workspace.h"

#include "platform/core/Error.h"
#include "platform/core/RegularFile.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace zelvo {

namespace {

constexpr auto kErrorDomain = "Workspace";
constexpr int kNotFound = 1;
constexpr int kNotTrashed = 2;
constexpr int kNotRestored = 3;
constexpr auto kFileManagerService = "org.freedesktop.FileManager1";
constexpr auto kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kOpenURIInterface = "org.freedesktop.portal.OpenURI";

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

void openContainingFolder(const std::filesystem::path& path) {
    Workspace::open(path.parent_path());
}

} // namespace

bool Workspace::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool Workspace::open(const std::filesystem::path& path) {
    return open(fileUrl(path));
}

void Workspace::openWith(const std::filesystem::path& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A plain open of a pipe named like the video would wait for a writer on the GUI thread.
    const RegularFile file = RegularFile::open(path);
    if (!bus.isConnected() || !file.isOpen()) {
        open(path);
        return;
    }
    // The portal takes the open file itself (the descriptor is duplicated into the message), so the
    // name needs no quoting.
    const QDBusUnixFileDescriptor descriptor(file.fd());
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kOpenURIInterface,
                                                       QStringLiteral("OpenFile"));
    call << QString() << QVariant::fromValue(descriptor)
         << QVariantMap{{QStringLiteral("ask"), true}, {QStringLiteral("writable"), false}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) {
            open(path);
        }
        finished->deleteLater();
    });
}

bool Workspace::mailFile(const std::filesystem::path& path) {
    const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (mailer.isEmpty()) {
        return false;
    }
    // An argument list, never a shell line: the file name reaches the mailer as it is.
    return QProcess::startDetached(mailer, {QStringLiteral("--attach"), QString::fromStdString(path.string())});
}

void Workspace::reveal(const std::filesystem::path& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
    // Asked asynchronously: a file manager started on demand may take a while to answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) {
            openContainingFolder(path);
        }
        finished->deleteLater();
    });
}

std::filesystem::path Workspace::recycle(const std::filesystem::path& path) {
    const QString name = QString::fromStdString(path.string());
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        throw Error(kErrorDomain, kNotFound, "No se encuentra «" + path.filename().string() + "».");
    }
    const Error notTrashed(kErrorDomain, kNotTrashed,
                           "No se ha podido mover «" + path.filename().string() + "» a la Papelera.");
    // Qt reports success when it cannot set up the trash folder, having moved the item into files/
    // under the working folder instead; such a move is undone.
    const std::filesystem::path workingFiles = std::filesystem::current_path(ec) / "files";
    const std::filesystem::path workingInfo = workingFiles.parent_path() / "info";
    const bool hadWorkingFiles = std::filesystem::exists(workingFiles, ec);
    const bool hadWorkingInfo = std::filesystem::exists(workingInfo, ec);
    QFile file(name);
    if (!file.moveToTrash()) {
        throw notTrashed;
    }
    const QFileInfo placed(file.fileName());
    const std::filesystem::path trashed(placed.absoluteFilePath().toStdString());
    const std::filesystem::path trashFolder = trashed.parent_path().parent_path();
    const std::string trashName = trashFolder.filename().string();
    if (placed.isAbsolute() && trashed.parent_path().filename() == "files" &&
        (trashName == "Trash" || trashName.starts_with(".Trash"))) {
        return trashed;
    }
    std::filesystem::rename(trashed, path, ec);
    std::filesystem::remove(trashFolder / "info" / (trashed.filename().string() + ".trashinfo"), ec);
    if (!hadWorkingFiles) {
        std::filesystem::remove(workingFiles, ec);
    }
    if (!hadWorkingInfo) {
        std::filesystem::remove(workingInfo, ec);
    }
    throw notTrashed;
}

void Workspace::restore(const std::filesystem::path& trashed, const std::filesystem::path& original) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(original, ec))) {
        throw Error(kErrorDomain, kNotRestored, "Ya existe «" + original.filename().string() + "».");
    }
    std::filesystem::rename(trashed, original, ec);
    if (ec) {
        throw Error(kErrorDomain, kNotRestored,
                    "No se ha podido sacar «" + original.filename().string() + "» de la Papelera.");
    }
    // The trash keeps what it knows of an item in info/<name>.trashinfo beside files/<name>.
    const auto info = trashed.parent_path().parent_path() / "info" / (trashed.filename().string() + ".trashinfo");
    std::filesystem::remove(info, ec);
}

} // namespace zelvo
