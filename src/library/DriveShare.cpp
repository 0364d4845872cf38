#include "library/DriveShare.h"

#include "library/Library.h"
#include "platform/core/HostClock.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"
#include "platform/desktop/XAttr.h"
#include "settings/AppName.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <chrono>
#include <future>

namespace fs = std::filesystem;

namespace zelvo {

namespace {

// Where the Drive sync tools of Linux keep the user's Drive. The account parents hold one folder per
// signed-in account (Insync); the fixed roots are the usual mount points of google-drive-ocamlfuse,
// rclone and the like. Relative to the home folder.
const char* const accountParents[] = {"Insync"};
const char* const fixedRoots[] = {"GoogleDrive", "Google Drive", "google-drive"};
// The sync programs whose presence counts as "installed", and which are started to sign in.
const char* const syncPrograms[] = {"insync", "google-drive-ocamlfuse"};

const char* const myDriveNames[] = {"My Drive",    "Mi unidad",    "Mi Unidad", "Meine Ablage",
                                    "Mon Drive",   "Il mio Drive", "Meu Drive"};
const char* const notMyDrive[] = {"Shared drives",    "Unidades compartidas", "Other computers",
                                  "Otros ordenadores", "Otras computadoras",  ".shortcut-targets-by-id",
                                  ".Trash",            ".Encrypted"};
const char* const idAttributeFragments[] = {"item-id", "drivefs.id"};

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// One level of a folder in listing order; a listing that fails is empty.
std::vector<fs::path> listFolder(const fs::path& folder, bool includeHidden) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (includeHidden || !name.starts_with('.')) {
            entries.push_back(it->path());
        }
    }
    return entries;
}

QString fileName(const fs::path& path) {
    return QString::fromStdString(path.filename().string());
}

bool isTrimmed(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

QString trimmedValue(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && isTrimmed(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

std::optional<QString> validUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// The Spanish reason of a failed folder creation or copy.
QString copyErrorText(const std::error_code& error) {
    switch (error.value()) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("No queda espacio en el disco.");
    case EACCES:
    case EPERM:
        return QStringLiteral("No tienes permiso para escribir en esa carpeta.");
    case EROFS:
        return QStringLiteral("La carpeta es de solo lectura.");
    case ENOENT:
        return QStringLiteral("El archivo no existe.");
    case EEXIST:
    case ENOTDIR:
        return QStringLiteral("Ya hay un archivo con el nombre de la carpeta.");
    default:
        return QStringLiteral("Error del sistema %1 (%2).")
            .arg(error.value())
            .arg(QString::fromStdString(error.message()));
    }
}

std::optional<QString> findSyncProgram() {
    for (const char* program : syncPrograms) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!found.isEmpty()) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

DriveShare::Environment DriveShare::systemEnvironment() {
    Environment env;
    env.home = fs::path(QDir::homePath().toStdString());
    env.isInstalled = [] { return DriveShare::isInstalled(); };
    env.openDriveApp = [] {
        if (const auto program = findSyncProgram()) {
            QProcess::startDetached(*program, {});
        }
    };
    env.openURL = [](const QUrl& url) { Workspace::open(url); };
    env.reveal = [](const fs::path& path) { Workspace::reveal(path); };
    env.setPasteboard = [](const QString& text) { Pasteboard::setText(text); };
    env.clock = [] { return HostClock::now(); };
    env.sleep = [](double seconds, const std::function<bool()>& woken) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!woken() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    return env;
}

DriveShare& DriveShare::shared() {
    static auto* instance = new DriveShare(systemEnvironment());
    return *instance;
}

DriveShare::DriveShare(Environment environment, QObject* parent)
    : ObservableObject(parent), env_(std::move(environment)) {}

DriveShare::~DriveShare() {
    stopping_ = true;
    std::lock_guard lock(threadsMutex_);
    for (auto& thread : threads_) {
        thread.join();
    }
}

std::optional<DriveShare::Status> DriveShare::statusOf(const fs::path& url) const {
    const auto& map = status.get();
    const auto it = map.find(url);
    if (it == map.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool DriveShare::isInstalled() {
    if (findSyncProgram()) {
        return true;
    }
    for (const auto& root : driveRoots(fs::path(QDir::homePath().toStdString()))) {
        if (isDirectory(root)) {
            return true;
        }
    }
    return false;
}

std::vector<fs::path> DriveShare::driveRoots(const fs::path& home) {
    std::vector<fs::path> roots;
    for (const char* parent : accountParents) {
        for (const auto& entry : listFolder(home / parent, false)) {
            roots.push_back(entry);
        }
    }
    for (const char* root : fixedRoots) {
        roots.push_back(home / root);
    }
    return roots;
}

std::optional<fs::path> DriveShare::myDrive(const fs::path& home) {
    for (const auto& root : driveRoots(home)) {
        for (const char* name : myDriveNames) {
            if (isDirectory(root / name)) {
                return root / name;
            }
        }
        std::vector<fs::path> candidates;
        for (const auto& entry : listFolder(root, false)) {
            const QString name = fileName(entry);
            const bool excluded = std::any_of(std::begin(notMyDrive), std::end(notMyDrive),
                                              [&](const char* other) { return name == QString::fromUtf8(other); });
            if (!excluded && isDirectory(entry)) {
                candidates.push_back(entry);
            }
        }
        if (candidates.size() == 1) {
            return candidates.front();
        }
    }
    return std::nullopt;
}

std::optional<QString> DriveShare::driveID(const fs::path& url) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    for (const auto& raw : XAttr::names(url)) {
        const auto name = validUtf8(raw);
        if (!name) {
            continue;
        }
        const bool qualifies = std::any_of(std::begin(idAttributeFragments), std::end(idAttributeFragments),
                                           [&](const char* fragment) {
                                               return name->contains(QString::fromLatin1(fragment), Qt::CaseInsensitive);
                                           });
        if (!qualifies) {
            continue;
        }
        const auto value = XAttr::value(url, raw);
        if (!value) {
            continue;
        }
        const QString id = trimmedValue(*value);
        if (id.size() >= shortestID && allowed.match(id).hasMatch() && !id.startsWith(QStringLiteral("local"))) {
            return id;
        }
    }
    return std::nullopt;
}

QString DriveShare::fileLink(const QString& id) {
    return QStringLiteral("https://%1/file/d/%2/view?usp=sharing").arg(QString::fromLatin1(webHost), id);
}

QString DriveShare::folderLink(const QString& id) {
    return QStringLiteral("https://%1/drive/folders/%2").arg(QString::fromLatin1(webHost), id);
}

QString DriveShare::folderName() {
    static const QString name = AppName::current();
    return name;
}

fs::path DriveShare::copyTarget(const fs::path& folder, const fs::path& source) {
    const auto exists = [](const fs::path& path) {
        std::error_code error;
        return fs::exists(path, error);
    };
    fs::path target = folder / source.filename();
    const std::string stem = source.stem().string();
    std::string extension = source.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    for (int counter = 2; exists(target); ++counter) {
        target = folder / (stem + " (" + std::to_string(counter) + ")." + extension);
    }
    return target;
}

std::optional<fs::path> DriveShare::folderURL() const {
    const auto drive = myDrive(env_.home);
    if (!drive) {
        return std::nullopt;
    }
    return *drive / folderName().toStdString();
}

void DriveShare::copy(const QString& text) {
    env_.setPasteboard(text);
}

void DriveShare::share(const Recording& recording) {
    const auto current = statusOf(recording.url);
    if (current && (std::holds_alternative<Copying>(*current) || std::holds_alternative<Uploading>(*current))) {
        return;
    }
    if (recording.driveLink) {
        copy(*recording.driveLink);
        setStatus(recording.url, Ready{*recording.driveLink});
        return;
    }
    if (!env_.isInstalled()) {
        setStatus(recording.url, Failed{QStringLiteral("Instala Google Drive para escritorio (%1/download) e inicia sesión.")
                                            .arg(QString::fromLatin1(webHost))});
        return;
    }
    const auto folder = folderURL();
    if (!folder) {
        env_.openDriveApp();
        setStatus(recording.url,
                  Failed{QStringLiteral("Abre Google Drive e inicia sesión con tu cuenta; después vuelve a intentarlo.")});
        return;
    }
    setStatus(recording.url, Copying{});
    std::lock_guard lock(threadsMutex_);
    threads_.emplace_back([this, folder = *folder, source = recording.url] { run(folder, source); });
}

void DriveShare::openFolderInDrive() {
    if (const auto drive = myDrive(env_.home)) {
        if (const auto id = driveID(*drive / folderName().toStdString())) {
            const QUrl url(folderLink(*id));
            if (url.isValid()) {
                env_.openURL(url);
                return;
            }
        }
    }
    env_.openURL(QUrl(QStringLiteral("https://%1/drive/my-drive").arg(QString::fromLatin1(webHost))));
}

void DriveShare::setStatus(const fs::path& url, Status value) {
    auto map = status.get();
    map[url] = std::move(value);
    status = std::move(map);
}

void DriveShare::run(fs::path folder, fs::path source) {
    std::error_code error;
    fs::create_directories(folder, error);
    fs::path target;
    if (!error) {
        target = copyTarget(folder, source);
        fs::copy_file(source, target, fs::copy_options::none, error);
    }
    if (error) {
        const QString message = QStringLiteral("No se pudo copiar a Google Drive: ") + copyErrorText(error);
        onMain([this, source, message] { setStatus(source, Failed{message}); });
        return;
    }
    waitForID(source, target);
}

void DriveShare::waitForID(const fs::path& source, const fs::path& target) {
    const double start = env_.clock();
    bool attributeSeen = false;
    while (!stopping_) {
        if (env_.clock() - start >= longestWaitSeconds) {
            break;
        }
        if (const auto id = driveID(target)) {
            const QString link = fileLink(*id);
            onMain([this, source, link] {
                library().setDriveLink(link, source);
                copy(link);
                setStatus(source, Ready{link});
            });
            return;
        }
        const long size = XAttr::listSize(target);
        const auto seconds = static_cast<int64_t>(env_.clock() - start);
        if (seconds >= bareWaitSeconds && size <= 0 && !attributeSeen) {
            break;
        }
        attributeSeen = attributeSeen || size > 0;
        onMain([this, source, seconds] { setStatus(source, Uploading{seconds}); });
        env_.sleep(pollSeconds, [this] { return stopping_.load(); });
    }
    if (stopping_) {
        return;
    }
    onMain([this, source, target] {
        setStatus(source, Manual{target});
        env_.reveal(target);
    });
}

void DriveShare::onMain(std::function<void()> step) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    QMetaObject::invokeMethod(
        this,
        [step = std::move(step), done] {
            step();
            done->set_value();
        },
        Qt::QueuedConnection);
    // A call dropped with a destroyed service breaks the promise, which also ends the wait.
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stopping_) {
            return;
        }
    }
}

Library& DriveShare::library() const {
    return env_.library != nullptr ? *env_.library : Library::shared();
}

} // namespace zelvo
