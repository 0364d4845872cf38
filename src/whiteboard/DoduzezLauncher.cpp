#include "whiteboard/DoduzezLauncher.h"

#include "platform/core/Error.h"
#include "platform/core/TaskPool.h"
#include "platform/core/WholeFile.h"
#include "platform/desktop/Alerts.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/Workspace.h"
#include "settings/AppName.h"
#include "settings/DiagLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <system_error>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace zelvo {

namespace {

namespace fs = std::filesystem;

const QString notIncluded =
    QStringLiteral("Esta copia de Zelvo Studio no incluye Zelvo Doduzez. Vuelve a generarla con scripts/build.");
const QString noRuntime = QStringLiteral("No se encontró el motor de Zelvo Doduzez. Vuelve a instalar Zelvo Studio.");

// The server's exit status when its port is taken.
constexpr int portTakenStatus = 3;
// How long a probe waits for the answer: the server answers at once, but on a busy two-core machine (a
// recording starting, the web engine loading) it has taken over a second, and a probe that gave up then
// took our own server for nobody and started a second one on its port.
constexpr int answerTimeoutMs = 5000;

QString portTaken(int port) {
    return QStringLiteral("El puerto %1 ya lo usa otro programa u otro usuario de este equipo, así que la pizarra no "
                          "puede abrirse. Cierra ese programa y vuelve a intentarlo.")
        .arg(port);
}

const QString keyAlphabet = QStringLiteral("abcdefghijkmnpqrstuvwxyz23456789");
constexpr int keyLength = 20;

// "~/…" for a path inside the home folder, as a user would type it.
QString homeRelative(const fs::path& path) {
    const QString text = QString::fromStdString(path.string());
    const QString home = QDir::homePath();
    if (text.startsWith(home + QLatin1Char('/'))) {
        return QStringLiteral("~") + text.mid(home.size());
    }
    return text;
}

bool isExecutableFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return false;
    }
    return ::access(path.c_str(), X_OK) == 0;
}

// Entry names of a folder, largest first by code point; none for a missing or unreadable folder.
std::vector<std::string> namesDescending(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

} // namespace

DoduzezLauncher::Options DoduzezLauncher::Options::system() {
    Options options;
    const fs::path resources = AppName::resourcesFolder();
    std::error_code error;
    if (!resources.empty() && fs::is_directory(resources, error)) {
        options.resources = resources / "doduzez";
    }
    options.logFile = DiagLog::defaultFile().parent_path() / "doduzez.log";
    options.libraryFolder = AppName::recordingsFolder();
    UserDefaults& defaults = UserDefaults::standard();
    if (const int64_t port = defaults.integer(portKey); port >= 1024 && port <= 65535) {
        options.port = static_cast<int>(port);
    }
    options.saveKey = [](const QString& key) { UserDefaults::standard().set(accessKeyKey, key); };
    options.accessKey = defaults.string(accessKeyKey).value_or(QString());
    options.findNode = [] { return DoduzezLauncher::findNode(); };
    options.openWindow = [](const QUrl& url, const Screen& screen) { DoduzezLauncher::openWindow(url, screen); };
    return options;
}

DoduzezLauncher& DoduzezLauncher::shared() {
    static auto* instance = new DoduzezLauncher(Options::system());
    return *instance;
}

DoduzezLauncher::DoduzezLauncher(Options options)
    : options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &DoduzezLauncher::end);
    }
}

// The launcher owns every server process it started until that process exits. One still running
// when the launcher goes is asked to end and given the moment it takes to shut down, then killed, so
// that none outlives its owner unreaped.
DoduzezLauncher::~DoduzezLauncher() {
    end();
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (process->state() == QProcess::NotRunning) {
            continue;
        }
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

// Resumes the waiting coroutine from the signal's own emission, or from ending(): once the program quits
// its event loop is gone, so a resumption queued to it would never come.
template <typename Sender, typename Signal>
class DoduzezLauncher::Until {
public:
    Until(DoduzezLauncher* launcher, const Sender* source, Signal signal)
        : launcher_(launcher), source_(source), signal_(signal) {}

    bool await_ready() const noexcept { return launcher_->ended_; }

    void await_suspend(std::coroutine_handle<> coroutine) {
        const auto resume = [this, coroutine] {
            QObject::disconnect(arrived_);
            QObject::disconnect(ended_);
            coroutine.resume();
        };
        arrived_ = QObject::connect(source_, signal_, launcher_, resume, Qt::DirectConnection);
        ended_ = QObject::connect(launcher_, &DoduzezLauncher::ending, launcher_, resume, Qt::DirectConnection);
    }

    // True when the signal came, false when the launcher ended first.
    bool await_resume() const noexcept { return !launcher_->ended_; }

private:
    DoduzezLauncher* launcher_;
    const Sender* source_;
    Signal signal_;
    QMetaObject::Connection arrived_;
    QMetaObject::Connection ended_;
};

template <typename Sender, typename Signal>
DoduzezLauncher::Until<Sender, Signal> DoduzezLauncher::until(const Sender* source, Signal signal) {
    return Until<Sender, Signal>(this, source, signal);
}

void DoduzezLauncher::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    emit ending(QPrivateSignal());
}

QCoro::Task<bool> DoduzezLauncher::pause() {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->start(options_.pause);
    const bool paused = co_await until(timer, &QTimer::timeout);
    timer->deleteLater(); // it may be emitting still
    co_return paused;
}

fs::path DoduzezLauncher::serverScript() {
    return AppName::resourcesFolder() / "doduzez" / "server.mjs";
}

QString DoduzezLauncher::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(options_.port);
}

QUrl DoduzezLauncher::pageUrl(const QString& query) const {
    return QUrl(url() + QStringLiteral("/?") + query + QStringLiteral("#clave=") + options_.accessKey);
}

QString DoduzezLauncher::newAccessKey() {
    QString key;
    for (int i = 0; i < keyLength; ++i) {
        key += keyAlphabet.at(static_cast<qsizetype>(QRandomGenerator::system()->bounded(keyAlphabet.size())));
    }
    return key;
}

bool DoduzezLauncher::isAccessKey(const QString& key) {
    return key.size() == keyLength && std::all_of(key.begin(), key.end(), [](QChar c) { return keyAlphabet.contains(c); });
}

void DoduzezLauncher::renewAccessKey() {
    options_.accessKey = newAccessKey();
    if (options_.saveKey) {
        options_.saveKey(options_.accessKey);
    }
    if (process_ != nullptr) {
        stop();
    }
    emit accessKeyChanged();
}

bool DoduzezLauncher::isAvailable() const {
    if (!options_.resources) {
        return false;
    }
    std::error_code error;
    return fs::exists(*options_.resources / "server.mjs", error);
}

bool DoduzezLauncher::hasProcess() const {
    return process_ != nullptr;
}

bool DoduzezLauncher::hasEndingProcess() const {
    const QList<QProcess*> children = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    return std::any_of(children.begin(), children.end(), [this](const QProcess* process) {
        return process != process_ && process->state() != QProcess::NotRunning;
    });
}

void DoduzezLauncher::open() {
    if (state->kind == State::Kind::starting) {
        return;
    }
    auto screen = Screens::main();
    if (!screen) {
        const auto all = Screens::all();
        if (all.empty()) {
            return;
        }
        screen = all.front();
    }
    [](DoduzezLauncher* self, Screen screen) -> QCoro::Task<> {
        const bool up = co_await self->ensureServer();
        if (self->ended_) {
            co_return;
        }
        if (up) {
            self->options_.openWindow(self->pageUrl(QStringLiteral("desde=app")), screen);
        } else if (self->state->kind == State::Kind::failed) {
            Alerts::showFailure(QStringLiteral("No se pudo abrir Zelvo Doduzez"), self->state->message);
        }
    }(this, *screen);
}

// Ours: status 200, a JSON object with "lanAddresses" and this user's id as "usuario", given for our key.
// The key goes only to a listener of this user's, as the kernel tells it: another user's server never
// sees it, whatever it would answer.
QCoro::Task<DoduzezLauncher::Answer> DoduzezLauncher::probe() {
    using Owners = std::optional<std::vector<uint32_t>>;
    const QFuture<Owners> reading =
        runOnPool([listeners = options_.portListeners, port = options_.port] { return listeners(port); });
    auto* watcher = new QFutureWatcher<Owners>(this);
    watcher->setFuture(reading);
    const bool read = co_await until(watcher, &QFutureWatcherBase::finished);
    watcher->deleteLater();
    if (!read) {
        co_return Answer::none;
    }
    if (const Owners owners = reading.result()) {
        const auto self = static_cast<uint32_t>(::getuid());
        if (std::any_of(owners->begin(), owners->end(), [self](uint32_t owner) { return owner != self; })) {
            co_return Answer::other;
        }
    }
    QNetworkRequest request(QUrl(url() + QStringLiteral("/api/info")));
    request.setTransferTimeout(answerTimeoutMs);
    request.setRawHeader("X-Clave", options_.accessKey.toUtf8());
    QNetworkReply* reply = network_->get(request);
    const bool finished = co_await until(reply, &QNetworkReply::finished);
    reply->deleteLater();
    if (!finished) {
        reply->abort();
        co_return Answer::none;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        co_return Answer::none;
    }
    const QJsonDocument body = QJsonDocument::fromJson(reply->readAll());
    const QJsonValue user = body.object().value(QStringLiteral("usuario"));
    const bool ours = status.toInt() == 200 && body.isObject() && body.object().contains(QStringLiteral("lanAddresses")) &&
                      user.isDouble() && user.toInteger(-1) == static_cast<qint64>(::getuid());
    co_return ours ? Answer::ours : Answer::other;
}

// Each await is followed by a look at ended_: the launcher may have ended meanwhile, and then nothing more
// is started or changed.
QCoro::Task<bool> DoduzezLauncher::ensureServer() {
    Answer first = co_await probe();
    // A server of ours asked to end (its key was renewed) may hold the port a moment longer.
    for (int i = 0; !ended_ && first == Answer::other && hasEndingProcess() && i < probes; ++i) {
        const bool paused = co_await pause();
        if (!paused) {
            co_return false;
        }
        first = co_await probe();
    }
    if (ended_) {
        co_return false;
    }
    if (first == Answer::ours) {
        state = State::running();
        co_return true;
    }
    // Another user's board, an old board with another key or another program: never adopted, and a
    // server of ours could not listen there.
    if (first == Answer::other && state->kind != State::Kind::starting) {
        co_return fail(portTaken(options_.port));
    }
    if (state->kind == State::Kind::starting) {
        for (int i = 0; i < probes; ++i) {
            const bool paused = co_await pause();
            if (!paused) {
                co_return false;
            }
            if (state->kind == State::Kind::running) {
                co_return true;
            }
            if (state->kind == State::Kind::failed) {
                co_return false;
            }
        }
        co_return false;
    }
    state = State::starting();
    std::optional<fs::path> node;
    if (isAvailable()) {
        const QFuture<std::optional<fs::path>> lookup = runtime();
        if (!lookup.isFinished()) {
            auto* watcher = new QFutureWatcher<std::optional<fs::path>>(this);
            watcher->setFuture(lookup);
            const bool found = co_await until(watcher, &QFutureWatcherBase::finished);
            watcher->deleteLater();
            if (!found) {
                co_return false;
            }
        }
        node = lookup.result();
    }
    try {
        start(node);
    } catch (const Error& error) {
        co_return fail(QString::fromStdString(error.localizedDescription()));
    }
    for (int attempt = 1;; ++attempt) {
        const bool paused = co_await pause();
        if (!paused) {
            co_return false;
        }
        // Awaited outside the condition: g++ 12 mishandles a co_await inside an if's condition.
        const Answer answer = co_await probe();
        if (ended_) {
            co_return false;
        }
        if (answer == Answer::ours) {
            state = State::running();
            co_return true;
        }
        const bool ended = process_ != nullptr && process_->state() == QProcess::NotRunning;
        if (ended && process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == portTakenStatus) {
            co_return fail(portTaken(options_.port));
        }
        if (ended || attempt >= probes) {
            co_return fail(QStringLiteral("El servidor de la doduzez no respondió. Revisa el registro en %1.")
                               .arg(homeRelative(options_.logFile)));
        }
    }
}

bool DoduzezLauncher::fail(const QString& message) {
    stop();
    state = State::failed(message);
    return false;
}

void DoduzezLauncher::lookUpRuntime() { runtime(); }

// The lookup runs short processes ("node -v", a login shell): never on the GUI thread. A lookup that
// found nothing is made again next time, so a runtime installed meanwhile is found.
QFuture<std::optional<fs::path>> DoduzezLauncher::runtime() {
    if (runtime_ && (!runtime_->isFinished() || runtime_->result())) {
        return *runtime_;
    }
    runtime_ = runOnPool([find = options_.findNode]() -> std::optional<fs::path> {
        return find ? find() : std::nullopt;
    });
    return *runtime_;
}

void DoduzezLauncher::start(const std::optional<fs::path>& node) {
    if (!isAvailable() || !options_.resources) {
        throw Error("Doduzez", 3, notIncluded.toStdString());
    }
    if (!node) {
        throw Error("Doduzez", 4, noRuntime.toStdString());
    }
    std::error_code ignored;
    fs::create_directories(options_.logFile.parent_path(), ignored);
    const QString log = QString::fromStdString(options_.logFile.string());
    QFile file(log);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw Error("Doduzez", 1, file.errorString().toStdString());
    }
    file.close();

    // The board's key is made with its first server and kept from then on.
    if (!isAccessKey(options_.accessKey)) {
        options_.accessKey = newAccessKey();
        if (options_.saveKey) {
            options_.saveKey(options_.accessKey);
        }
    }

    const fs::path resources = fs::absolute(*options_.resources);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PORT"), QString::number(options_.port));
    environment.insert(QStringLiteral("HOST"), QStringLiteral("0.0.0.0"));
    environment.insert(QStringLiteral("NODE_ENV"), QStringLiteral("production"));
    environment.insert(QStringLiteral("STATIC_DIR"), QString::fromStdString((resources / "dist").string()));
    environment.insert(QStringLiteral("LIBRARY_DIR"),
                       QString::fromStdString(fs::absolute(options_.libraryFolder).string()));
    environment.insert(QStringLiteral("ACCESS_KEY"), options_.accessKey);

    auto* process = new QProcess(this);
    process->setProgram(QString::fromStdString(node->string()));
    process->setArguments({QString::fromStdString((resources / "server.mjs").string())});
    process->setWorkingDirectory(QString::fromStdString(resources.string()));
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(log, QIODevice::Append);
    process->setStandardErrorFile(log, QIODevice::Append);
    // Standard input stays a pipe from here: its end tells the server that the program is gone.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
    // The current process stays until stop() or the next start, so a start can see that it ended.
    connect(process, &QProcess::finished, this, [this, process] {
        if (state->kind == State::Kind::running && (process_ == process || process_ == nullptr)) {
            state = State::stopped();
        }
        if (process_ != process) {
            process->deleteLater();
        }
    });
    process->start();
    if (!process->waitForStarted(5000)) {
        const QString why = process->errorString();
        process->deleteLater();
        throw Error("Doduzez", 2, why.toStdString());
    }
    QPointer<QProcess> earlier = process_;
    process_ = process;
    release(earlier);
}

// A process that is no longer the current one is deleted once it exits.
void DoduzezLauncher::release(QProcess* process) {
    if (process == nullptr) {
        return;
    }
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

void DoduzezLauncher::stop() {
    QPointer<QProcess> process = process_;
    process_ = nullptr;
    if (process != nullptr && process->state() != QProcess::NotRunning) {
        process->terminate();
    }
    release(process);
    if (state->kind != State::Kind::starting) {
        state = State::stopped();
    }
}

std::optional<QString> DoduzezLauncher::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(5000)) {
        return std::nullopt;
    }
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    const QByteArray bytes = process.readAllStandardOutput();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text.trimmed();
}

std::optional<int> DoduzezLauncher::majorVersion(const QString& answer) {
    const QStringList pieces = answer.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? QString() : pieces.front();
    bool ok = false;
    const int major = first.toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return major;
}

std::vector<fs::path> DoduzezLauncher::nodeCandidates(const NodeSearch& search) {
    std::vector<fs::path> list;
    if (search.resources) {
        list.push_back(*search.resources / "doduzez" / "runtime" / "node");
    }
    list.insert(list.end(), search.systemPaths.begin(), search.systemPaths.end());
    list.push_back(search.home / ".volta" / "bin" / "node");
    for (const fs::path& folder : {search.home / ".local", search.home / ".nvm" / "versions" / "node"}) {
        for (const std::string& name : namesDescending(folder)) {
            fs::path candidate = folder / name / "bin" / "node";
            if (isExecutableFile(candidate)) {
                list.push_back(std::move(candidate));
            }
        }
    }
    if (search.shellNode) {
        if (auto reported = search.shellNode(); reported && !reported->isEmpty()) {
            list.emplace_back(reported->toStdString());
        }
    }
    return list;
}

std::optional<fs::path> DoduzezLauncher::findNode(const NodeSearch& search) {
    for (const fs::path& candidate : nodeCandidates(search)) {
        if (!isExecutableFile(candidate)) {
            continue;
        }
        const auto answer = run(QString::fromStdString(candidate.string()), {QStringLiteral("-v")});
        if (!answer) {
            continue;
        }
        if (const auto major = majorVersion(*answer); major && *major > 19) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> DoduzezLauncher::findNode() {
    NodeSearch search;
    const fs::path resources = AppName::resourcesFolder();
    std::error_code error;
    if (!resources.empty() && fs::is_directory(resources, error)) {
        search.resources = resources;
    }
    search.home = QDir::homePath().toStdString();
    search.shellNode = [] {
        const QString shell = qEnvironmentVariable("SHELL", QStringLiteral("/bin/sh"));
        return run(shell.isEmpty() ? QStringLiteral("/bin/sh") : shell,
                   {QStringLiteral("-lc"), QStringLiteral("command -v node")});
    };
    return findNode(search);
}

QStringList DoduzezLauncher::browserArguments(const QUrl& url, const Screen& screen,
                                              const std::vector<Screen>& screens) {
    const Rect visible = screen.visibleFrame;
    const Rect primary = screens.empty() ? screen.frame : screens.front().frame;
    const auto x = static_cast<long long>(std::trunc(visible.minX()));
    const auto y = static_cast<long long>(std::trunc(primary.maxY() - visible.maxY()));
    const auto width = static_cast<long long>(std::trunc(visible.width()));
    const auto height = static_cast<long long>(std::trunc(visible.height()));
    return {QStringLiteral("--app=") + url.toString(),
            QStringLiteral("--window-position=%1,%2").arg(x).arg(y),
            QStringLiteral("--window-size=%1,%2").arg(width).arg(height)};
}

QUrl DoduzezLauncher::forwardingPage(const QUrl& url) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        return url;
    }
    const QString path = folder + QStringLiteral("/zelvo-doduzez.html");
    // A JSON string is a JavaScript string; the address, encoded, holds no "<".
    const QByteArray target = QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact);
    const QByteArray page = "<!doctype html><meta charset=\"utf-8\"><title>Zelvo Doduzez</title><script>location.replace(" +
                            target + "[0]);</script>\n";
    try {
        // Only this user reads it: the address carries the board's key.
        WholeFile::write(QFile::encodeName(path).toStdString(), std::string_view(page.constData(), page.size()), 0600);
    } catch (const Error&) {
        return url; // the address itself still opens the board
    }
    return QUrl::fromLocalFile(path);
}

// Chromium-family browsers open the board as an app window; anything else gets a tab of the
// default browser.
void DoduzezLauncher::openWindow(const QUrl& board, const Screen& screen) {
    const QUrl url = forwardingPage(board);
    static const QStringList browsers{QStringLiteral("google-chrome"), QStringLiteral("microsoft-edge"),
                                      QStringLiteral("brave-browser"), QStringLiteral("chromium")};
    for (const QString& name : browsers) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty()) {
            QProcess::startDetached(program, browserArguments(url, screen, Screens::all()));
            return;
        }
    }
    Workspace::open(url);
}

} // namespace zelvo
