#include "library/DriveShare.h"

#include "library/Library.h"
#include "platform/core/Handoff.h"
#include "platform/core/HostClock.h"
#include "platform/core/WholeFile.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Workspace.h"
#include "platform/desktop/XAttr.h"
#include "settings/AppName.h"
#include "settings/DiagLog.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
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

// Runs a program with an argument list (never through a shell) and gives its standard output, or
// nothing when it did not start, failed or took longer than the limit.
std::optional<QByteArray> runProgram(const QString& program, const QStringList& arguments, int limitMs = 15000) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(limitMs) || !process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The names in a JSON listing of rclone.
std::set<QString> listedNames(const QByteArray& lsjson) {
    std::set<QString> names;
    for (const QJsonValue& value : QJsonDocument::fromJson(lsjson).array()) {
        names.insert(value.toObject().value(QStringLiteral("Name")).toString());
    }
    return names;
}

// "gdrive:Zelvo Studio" and the like: a remote path, one argument.
QString remotePath(const QString& remote, const QString& path) {
    return remote + QLatin1Char(':') + path;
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
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    env.gvfsMounts = fs::path(runtime.toStdString()) / "gvfs";
    env.rclone = [] { return QStandardPaths::findExecutable(QStringLiteral("rclone")); };
    env.displayName = [](const fs::path& path) {
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty()) {
            return QString();
        }
        const auto output = runProgram(gio, {QStringLiteral("info"), QStringLiteral("-a"),
                                             QStringLiteral("standard::display-name"), QStringLiteral("--"),
                                             QString::fromStdString(path.string())},
                                       5000);
        if (!output) {
            return QString();
        }
        static const QString key = QStringLiteral("standard::display-name: ");
        for (const QString& line : QString::fromUtf8(*output).split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(key)) {
                return trimmed.mid(key.size());
            }
        }
        return QString();
    };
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
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (findSyncProgram() || (!rclone.isEmpty() && rcloneRemote(rclone))) {
        return true;
    }
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!gvfsDrives(fs::path(runtime.toStdString()) / "gvfs").empty()) {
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

std::optional<QString> DriveShare::rcloneRemote(const QString& rclone) {
    const auto output = runProgram(rclone, {QStringLiteral("listremotes"), QStringLiteral("--long")}, 5000);
    if (!output) {
        return std::nullopt;
    }
    for (const QString& line : QString::fromUtf8(*output).split(QLatin1Char('\n'))) {
        // "gdrive:   drive"; a remote's name may hold blanks, its type never does.
        const qsizetype colon = line.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && line.mid(colon + 1).trimmed() == QLatin1String("drive")) {
            return line.left(colon);
        }
    }
    return std::nullopt;
}

std::vector<fs::path> DriveShare::gvfsDrives(const fs::path& gvfsMounts) {
    std::vector<fs::path> drives;
    for (const auto& entry : listFolder(gvfsMounts, false)) {
        if (fileName(entry).startsWith(QStringLiteral("google-drive:")) && isDirectory(entry)) {
            drives.push_back(entry);
        }
    }
    std::sort(drives.begin(), drives.end());
    return drives;
}

bool DriveShare::isDriveID(const QString& text) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return text.size() >= shortestID && allowed.match(text).hasMatch() && !text.startsWith(QStringLiteral("local"));
}

std::optional<QString> DriveShare::listedID(const QByteArray& lsjson, const QString& name) {
    const QJsonDocument document = QJsonDocument::fromJson(lsjson);
    for (const QJsonValue& value : document.array()) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("Name")).toString() == name) {
            const QString id = item.value(QStringLiteral("ID")).toString();
            if (isDriveID(id)) {
                return id;
            }
        }
    }
    return std::nullopt;
}

std::optional<int> DriveShare::progressPercent(const QByteArray& output) {
    static const QRegularExpression percent(QStringLiteral(",\\s*(\\d{1,3})%"));
    std::optional<int> last;
    for (auto it = percent.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
        last = std::min(100, it.next().captured(1).toInt());
    }
    return last;
}

QString DriveShare::rcloneFailure(const QByteArray& output) {
    // rclone starts each log line with its date, time and level: "2026/12/16 10:00:00 ERROR : ".
    static const QRegularExpression logPrefix(QStringLiteral(
        "^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d+)?\\s+"
        "((EMERGENCY|ALERT|CRITICAL|ERROR|WARNING|NOTICE|INFO|DEBUG)\\s*:\\s*)?"));
    const QList<QByteArray> lines = output.trimmed().split('\n');
    const QString last = lines.isEmpty() ? QString() : QString::fromUtf8(lines.last()).trimmed();
    const QString message = QString(last).remove(logPrefix).trimmed();
    return message.isEmpty() ? QStringLiteral("rclone terminó con un error.") : message;
}

QString DriveShare::noDriveText() {
    return QStringLiteral("Conecta tu Google Drive: añade tu cuenta de Google en Cuentas en línea de GNOME, o "
                          "configura un remoto de Drive con rclone (rclone config). Después vuelve a intentarlo.");
}

QString DriveShare::signInText() {
    return QStringLiteral("Abre tu Google Drive en el gestor de archivos (Cuentas en línea) o inicia sesión en tu "
                          "programa de sincronización; después vuelve a intentarlo.");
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
        if (isDriveID(id)) {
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

std::string DriveShare::numberedName(const fs::path& source, const std::function<bool(const std::string&)>& taken) {
    std::string name = source.filename().string();
    const std::string stem = source.stem().string();
    std::string extension = source.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    for (int counter = 2; taken(name); ++counter) {
        name = stem + " (" + std::to_string(counter) + ")." + extension;
    }
    return name;
}

fs::path DriveShare::copyTarget(const fs::path& folder, const fs::path& source) {
    return folder / numberedName(source, [&](const std::string& name) {
               std::error_code error;
               return fs::exists(folder / name, error);
           });
}

std::optional<fs::path> DriveShare::localMyDrive() const {
    const auto mounts = gvfsDrives(env_.gvfsMounts);
    for (const auto& mount : mounts) {
        for (const auto& entry : listFolder(mount, false)) {
            const QString title = env_.displayName ? env_.displayName(entry) : QString();
            const QString shown = title.isEmpty() ? fileName(entry) : title;
            const bool named = std::any_of(std::begin(myDriveNames), std::end(myDriveNames),
                                           [&](const char* name) { return shown == QString::fromUtf8(name); });
            if (named && isDirectory(entry)) {
                return entry;
            }
        }
    }
    if (const auto synced = myDrive(env_.home)) {
        return synced;
    }
    // Older GVfs shows My Drive's own files at the top of its mount, with no My Drive entry.
    if (!mounts.empty()) {
        return mounts.front();
    }
    return std::nullopt;
}

std::optional<fs::path> DriveShare::folderURL() const {
    const auto drive = localMyDrive();
    if (!drive) {
        return std::nullopt;
    }
    return *drive / folderName().toStdString();
}

std::optional<DriveShare::Route> DriveShare::findRoute() const {
    const QString rclone = env_.rclone ? env_.rclone() : QString();
    if (!rclone.isEmpty()) {
        if (const auto remote = rcloneRemote(rclone)) {
            return Route{Route::rclone, rclone, *remote, {}};
        }
    }
    const auto folder = folderURL();
    if (!folder) {
        return std::nullopt;
    }
    const bool onMount = !env_.gvfsMounts.empty() && folder->string().starts_with(env_.gvfsMounts.string() + "/");
    return Route{onMount ? Route::mount : Route::synced, {}, {}, *folder};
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
    const auto route = findRoute();
    if (!route && !env_.isInstalled()) {
        setStatus(recording.url, Failed{noDriveText()});
        return;
    }
    if (!route) {
        env_.openDriveApp();
        setStatus(recording.url, Failed{signInText()});
        return;
    }
    setStatus(recording.url, Copying{});
    std::lock_guard lock(threadsMutex_);
    threads_.emplace_back([this, route = *route, source = recording.url] { run(route, source); });
}

bool DriveShare::openFolderInDrive() {
    if (const auto drive = localMyDrive()) {
        if (const auto id = driveID(*drive / folderName().toStdString())) {
            const QUrl url(folderLink(*id));
            if (url.isValid()) {
                env_.openURL(url);
                return true;
            }
        }
    }
    env_.openURL(QUrl(QStringLiteral("https://%1/drive/my-drive").arg(QString::fromLatin1(webHost))));
    return false;
}

void DriveShare::setStatus(const fs::path& url, Status value) {
    auto map = status.get();
    map[url] = std::move(value);
    status = std::move(map);
}

void DriveShare::run(Route route, fs::path source) {
    const auto fail = [this, &source](const QString& reason) {
        const QString message = QStringLiteral("No se pudo copiar a Google Drive: ") + reason;
        onMain([this, source, message] { setStatus(source, Failed{message}); });
    };
    if (route.kind == Route::rclone) {
        const auto copied = copyWithRclone(route, source);
        if (copied.index() == 1) {
            fail(std::get<1>(copied));
            return;
        }
        const QString remoteFile = std::get<0>(copied);
        const QString name = QString::fromStdString(fs::path(remoteFile.toStdString()).filename().string());
        const QString folder = remotePath(route.remote, folderName());
        waitForID(source, fs::path(remoteFile.toStdString()), [&] {
            const auto listing = runProgram(route.program, {QStringLiteral("lsjson"), QStringLiteral("--files-only"),
                                                            QStringLiteral("--"), folder});
            Probe probe;
            if (listing) {
                probe.id = listedID(*listing, name);
                probe.touched = listedNames(*listing).contains(name);
            }
            return probe;
        });
        return;
    }

    std::error_code error;
    fs::create_directories(route.folder, error);
    fs::path target;
    std::set<std::string> before;
    if (!error) {
        for (const auto& entry : listFolder(route.folder, true)) {
            before.insert(entry.filename().string());
        }
        target = copyTarget(route.folder, source);
        // Whole or not at all: a part left behind would be synced as if it were the video. The share
        // tells its own failure.
        try {
            WholeFile::copy(source, target, WholeFile::Report::quiet);
        } catch (const Error& failure) {
            DiagLog::write("Drive: " + failure.logText());
            error = std::error_code(failure.code(), std::generic_category());
        }
    }
    if (error) {
        fail(copyErrorText(error));
        return;
    }
    if (route.kind == Route::mount) {
        waitForID(source, target, [&] {
            Probe probe;
            probe.id = mountID(target, before);
            std::error_code missing;
            probe.touched = probe.id.has_value() || !fs::exists(target, missing);
            return probe;
        });
        return;
    }
    waitForID(source, target, [&] { return Probe{driveID(target), XAttr::listSize(target) > 0}; });
}

std::variant<QString, QString> DriveShare::copyWithRclone(const Route& route, const fs::path& source) {
    const QString folder = remotePath(route.remote, folderName());
    std::set<QString> taken;
    if (const auto listing = runProgram(route.program, {QStringLiteral("lsjson"), QStringLiteral("--files-only"),
                                                        QStringLiteral("--"), folder})) {
        taken = listedNames(*listing);
    }
    const std::string name =
        numberedName(source, [&](const std::string& candidate) { return taken.contains(QString::fromStdString(candidate)); });
    const QString remoteFile = folder + QLatin1Char('/') + QString::fromStdString(name);

    QProcess process;
    process.setProgram(route.program);
    // The names go as arguments of their own, after "--": no shell, no option read from a name.
    process.setArguments({QStringLiteral("copyto"), QStringLiteral("--stats"), QStringLiteral("1s"),
                          QStringLiteral("--stats-one-line"), QStringLiteral("--stats-log-level"),
                          QStringLiteral("NOTICE"), QStringLiteral("--"), QString::fromStdString(source.string()),
                          remoteFile});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(15000)) {
        return std::variant<QString, QString>(std::in_place_index<1>, QStringLiteral("rclone no se pudo iniciar."));
    }
    QByteArray output;
    std::optional<int> shown;
    while (!process.waitForFinished(200)) {
        if (stopping_) {
            process.kill();
            process.waitForFinished(1000);
            return std::variant<QString, QString>(std::in_place_index<1>, QString());
        }
        output += process.readAll();
        const auto percent = progressPercent(output);
        if (percent && percent != shown) {
            shown = percent;
            onMain([this, source, percent] { setStatus(source, Copying{percent}); });
        }
        // Only the tail matters for the next percentage.
        if (output.size() > 4096) {
            output = output.right(1024);
        }
    }
    output += process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::variant<QString, QString>(std::in_place_index<1>, rcloneFailure(output));
    }
    return std::variant<QString, QString>(std::in_place_index<0>, remoteFile);
}

std::optional<QString> DriveShare::mountID(const fs::path& target, const std::set<std::string>& before) const {
    const QString title = fileName(target);
    for (const auto& entry : listFolder(target.parent_path(), true)) {
        const std::string name = entry.filename().string();
        if (before.contains(name) || !isDriveID(QString::fromStdString(name))) {
            continue;
        }
        if (env_.displayName && env_.displayName(entry) == title) {
            return QString::fromStdString(name);
        }
    }
    return std::nullopt;
}

void DriveShare::waitForID(const fs::path& source, const fs::path& target, const std::function<Probe()>& probe) {
    const double start = env_.clock();
    bool touched = false;
    while (!stopping_) {
        if (env_.clock() - start >= longestWaitSeconds) {
            break;
        }
        const Probe look = probe();
        if (look.id) {
            const QString link = fileLink(*look.id);
            onMain([this, source, link] {
                library().setDriveLink(link, source);
                copy(link);
                setStatus(source, Ready{link});
            });
            return;
        }
        const auto seconds = static_cast<int64_t>(env_.clock() - start);
        if (seconds >= bareWaitSeconds && !look.touched && !touched) {
            break;
        }
        touched = touched || look.touched;
        onMain([this, source, seconds] { setStatus(source, Uploading{seconds}); });
        env_.sleep(pollSeconds, [this] { return stopping_.load(); });
    }
    if (stopping_) {
        return;
    }
    // The link can always be copied on the Drive web site; the program's folder is opened there.
    onMain([this, source, target] {
        const bool folderPage = openFolderInDrive();
        setStatus(source, Manual{target, folderPage});
    });
}

void DriveShare::onMain(std::function<void()> step) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    QMetaObject::invokeMethod(
        this,
        Handoff([step = std::move(step), done] {
            step();
            done->set_value();
        }),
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
