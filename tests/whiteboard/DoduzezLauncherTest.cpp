#include "whiteboard/DoduzezLauncher.h"
#include "BuildPaths.h"
#include "platform/desktop/PortOwner.h"

#include "AwaitTask.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include <csignal>
#include <unistd.h>

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using Kind = DoduzezLauncher::State::Kind;

void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    }
}

// A stand-in runtime that answers "-v" with the given text and exit status.
void fakeNode(const fs::path& path, const std::string& answer, int status = 0) {
    writeFile(path, "#!/bin/sh\necho '" + answer + "'\nexit " + std::to_string(status) + "\n", true);
}

int freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// One GET on the GUI loop: the status (0 when no answer) and the body.
std::pair<int, QByteArray> get(const QString& url) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(10000);
    QNetworkReply* reply = network.get(request);
    test::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(15));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return {status, body};
}

// Waits as long as a start can take: every probe of a server that never answers.
template <class T>
T await(QCoro::Task<T> task) {
    const std::optional<T> result = test::awaitTask(std::move(task), std::chrono::seconds(120));
    EXPECT_TRUE(result.has_value());
    return result.value_or(T{});
}

TEST(DoduzezNodeLookup, MajorVersionReadsTheFirstPieceAfterTheLeadingLetter) {
    const std::vector<std::pair<QString, std::optional<int>>> cases{
        {"v20.11.1", 20}, {"v18.19.0", 18}, {"v22", 22}, {"20.1.0", 0}, // the first digit is taken for the "v"
        {"v20-nightly.1", std::nullopt}, {"", std::nullopt}, {"v", std::nullopt}, {"v..21.0", 21},
    };
    for (const auto& [answer, expected] : cases) {
        EXPECT_EQ(DoduzezLauncher::majorVersion(answer), expected) << answer.toStdString();
    }
}

TEST(DoduzezNodeLookup, VersionFoldersAreTriedInDescendingTextOrder) {
    test::TempDir home;
    const fs::path nvm = home.path() / ".nvm" / "versions" / "node";
    for (const char* version : {"v18.20.0", "v20.11.0", "v21.6.2", "v9.11.2"}) {
        fakeNode(nvm / version / "bin" / "node", std::string(version));
    }
    writeFile(nvm / "v30.0.0" / "bin" / "node", "not executable");
    DoduzezLauncher::NodeSearch search{std::nullopt, home.path(), {}, {}};
    const auto candidates = DoduzezLauncher::nodeCandidates(search);
    std::vector<std::string> versions;
    for (const auto& path : candidates) {
        if (path.string().find(".nvm") != std::string::npos) {
            versions.push_back(path.parent_path().parent_path().filename().string());
        }
    }
    EXPECT_EQ(versions, (std::vector<std::string>{"v9.11.2", "v21.6.2", "v20.11.0", "v18.20.0"}));
    // v9 is tried first and refused; the newest acceptable one wins.
    EXPECT_EQ(DoduzezLauncher::findNode(search), nvm / "v21.6.2" / "bin" / "node");
}

TEST(DoduzezNodeLookup, TheBundledRuntimeComesFirstAndBadAnswersAreSkipped) {
    test::TempDir dir;
    const fs::path resources = dir.path() / "resources";
    const fs::path bundled = resources / "doduzez" / "runtime" / "node";
    const fs::path volta = dir.path() / ".volta" / "bin" / "node";
    DoduzezLauncher::NodeSearch search{resources, dir.path(), {}, {}};

    fakeNode(bundled, "v20.11.1");
    fakeNode(volta, "v22.0.0");
    EXPECT_EQ(DoduzezLauncher::findNode(search), bundled);

    const std::vector<std::pair<std::string, int>> refused{{"v18.19.0", 0}, {"20.1.0", 0}, {"v20-nightly", 0},
                                                           {"v22.0.0", 1}};
    for (const auto& [answer, status] : refused) {
        fakeNode(bundled, answer, status);
        EXPECT_EQ(DoduzezLauncher::findNode(search), volta) << answer;
    }

    fs::remove(volta);
    search.shellNode = [&] { return std::optional<QString>(QString::fromStdString(bundled.string())); };
    fakeNode(bundled, "v18.0.0");
    EXPECT_EQ(DoduzezLauncher::findNode(search), std::nullopt);
    fakeNode(bundled, "v24.1.0", 0);
    EXPECT_EQ(DoduzezLauncher::findNode(search), bundled);
}

TEST(DoduzezNodeLookup, RunGivesTrimmedOutputOnlyForCleanExits) {
    EXPECT_EQ(DoduzezLauncher::run("/bin/sh", {"-c", "printf '  hola \\n\\n'"}), QString("hola"));
    EXPECT_EQ(DoduzezLauncher::run("/bin/sh", {"-c", "printf ''"}), QString(""));
    EXPECT_EQ(DoduzezLauncher::run("/bin/sh", {"-c", "echo x; exit 3"}), std::nullopt);
    EXPECT_EQ(DoduzezLauncher::run("/bin/sh", {"-c", "printf '\\377\\376'"}), std::nullopt);
    EXPECT_EQ(DoduzezLauncher::run("/no/such/program", {}), std::nullopt);
}

TEST(DoduzezBrowser, ArgumentsCoverTheUsableAreaMeasuredFromThePrimaryTop) {
    Screen primary;
    primary.frame = Rect{0, 0, 1920, 1080};
    primary.visibleFrame = Rect{0, 0, 1920, 1055}; // a 25-point panel at the top
    Screen second;
    second.frame = Rect{1920, 280, 1280, 800};
    second.visibleFrame = Rect{1920.7, 280, 1280.9, 760.5};
    const QUrl url("http://127.0.0.1:5180?desde=app");
    EXPECT_EQ(DoduzezLauncher::browserArguments(url, primary, {primary, second}),
              (QStringList{"--app=http://127.0.0.1:5180?desde=app", "--window-position=0,25",
                           "--window-size=1920,1055"}));
    EXPECT_EQ(DoduzezLauncher::browserArguments(url, second, {primary, second}).mid(1),
              (QStringList{"--window-position=1920,39", "--window-size=1280,760"}));
    EXPECT_EQ(DoduzezLauncher::browserArguments(url, second, {}).at(1), "--window-position=1920,39");
}

TEST(DoduzezBrowser, TheBrowserIsGivenAPageOfTheUsersOwnThatGoesOnToTheBoard) {
    const QUrl board("http://127.0.0.1:5180/?desde=app#clave=abcdefghijkmnpqrstuv");
    const QUrl page = DoduzezLauncher::forwardingPage(board);
    ASSERT_TRUE(page.isLocalFile());
    EXPECT_FALSE(page.toString().contains("clave"));
    QFile file(page.toLocalFile());
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::Permissions());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("location.replace([\"" + board.toString().toUtf8() + "\"][0])"));
}

// A launcher over a resources folder of the test's own, on a free port. A server that should answer gets
// the program's own pause, so a runtime slow to start on a loaded machine has the program's whole wait.
struct LauncherFixture {
    test::TempDir dir;
    fs::path resources = dir.path() / "doduzez";
    fs::path log = dir.path() / "logs" / "doduzez.log";
    int port = freePort();
    int lookups = 0;
    std::unique_ptr<DoduzezLauncher> launcher;

    explicit LauncherFixture(const std::string& script,
                             std::chrono::milliseconds pause = DoduzezLauncher::Options{}.pause) {
        if (!script.empty()) {
            writeFile(resources / "server.mjs", script);
        }
        fs::create_directories(resources / "dist");
        DoduzezLauncher::Options options;
        options.resources = resources;
        options.logFile = log;
        options.libraryFolder = dir.path() / "videos";
        options.port = port;
        options.accessKey = DoduzezLauncher::newAccessKey();
        options.pause = pause;
        options.findNode = [this]() -> std::optional<fs::path> {
            ++lookups;
            return fs::path("/usr/bin/node");
        };
        launcher = std::make_unique<DoduzezLauncher>(std::move(options));
    }

    ~LauncherFixture() {
        if (launcher != nullptr) {
            launcher->stop();
        }
        test::pump(std::chrono::milliseconds(100));
    }

    std::string logText() const {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// Answers api/info with the given body (a JavaScript expression); logs the environment and the
// arguments it was given.
std::string infoServer(const std::string& body) {
    return "import http from 'node:http';\n"
           "console.log('env', process.env.HOST, process.env.NODE_ENV, process.env.STATIC_DIR, process.env.LIBRARY_DIR);\n"
           "console.log('key', process.env.ACCESS_KEY, 'args', process.argv.slice(1).join(' '));\n"
           "http.createServer((q, r) => { r.writeHead(q.url === '/api/info' ? 200 : 404, {'Content-Type': 'application/json'});"
           " r.end(" + body + "); }).listen(Number(process.env.PORT), '127.0.0.1');\n";
}

// A board of this user's that takes any key.
const std::string ownBoard = "JSON.stringify({lanAddresses: null, usuario: process.getuid()})";

TEST(DoduzezLauncherServer, StartsOnceForCallersArrivingTogetherAndStops) {
    LauncherFixture f(infoServer(ownBoard));
    ASSERT_TRUE(f.launcher->isAvailable());
    EXPECT_EQ(f.launcher->url(), QString("http://127.0.0.1:%1").arg(f.port));
    std::optional<bool> first;
    std::optional<bool> second;
    [](DoduzezLauncher* l, std::optional<bool>* a, std::optional<bool>* b) -> QCoro::Task<> {
        auto one = l->ensureServer();
        auto two = l->ensureServer();
        *a = co_await std::move(one);
        *b = co_await std::move(two);
    }(f.launcher.get(), &first, &second);
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }, std::chrono::seconds(120)));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(f.lookups, 1);
    EXPECT_EQ(f.launcher->state->kind, Kind::running);
    EXPECT_TRUE(f.launcher->hasProcess());
    const std::string log = f.logText();
    EXPECT_NE(log.find("env 0.0.0.0 production " + fs::absolute(f.resources / "dist").string() + " " +
                       (f.dir.path() / "videos").string()),
              std::string::npos)
        << log;
    // The key reaches the server in its environment, never among its arguments.
    const std::string key = f.launcher->accessKey().toStdString();
    EXPECT_NE(log.find("key " + key + " args"), std::string::npos) << log;
    EXPECT_EQ(log.find(key, log.find("args")), std::string::npos) << log;

    f.launcher->stop();
    EXPECT_EQ(f.launcher->state->kind, Kind::stopped);
    EXPECT_FALSE(f.launcher->hasProcess());
    EXPECT_TRUE(test::waitUntil([&] { return get(f.launcher->url() + "/api/info").first == 0; }, std::chrono::seconds(30)));
}

TEST(DoduzezLauncherServer, AServerAlreadyAnsweringIsUsedAsItIs) {
    LauncherFixture other(infoServer(ownBoard));
    ASSERT_TRUE(await(other.launcher->ensureServer()));

    LauncherFixture f("");
    DoduzezLauncher::Options options;
    options.resources = f.resources;
    options.logFile = f.log;
    options.port = other.port;
    options.findNode = [&]() -> std::optional<fs::path> {
        ++f.lookups;
        return std::nullopt;
    };
    DoduzezLauncher launcher(options);
    EXPECT_TRUE(await(launcher.ensureServer()));
    EXPECT_EQ(launcher.state->kind, Kind::running);
    EXPECT_FALSE(launcher.hasProcess());
    EXPECT_EQ(f.lookups, 0);
    launcher.stop();
    EXPECT_EQ(get(launcher.url() + "/api/info").first, 200);
}

TEST(DoduzezLauncherServer, FailuresNameTheirCauseAndLeaveNoProcess) {
    const QString noAnswer = "El servidor de la doduzez no respondió. Revisa el registro en ";
    struct Case {
        std::string script;
        QString message;
    };
    const std::vector<Case> cases{
        {"process.exit(1);\n", noAnswer},
        {infoServer("'[1,2]'"), noAnswer},
        {infoServer("'{\"otra\":1}'"), noAnswer},
        {infoServer("JSON.stringify({lanAddresses: [], usuario: process.getuid() + 1})"), noAnswer},
        {"", "Esta copia de Zelvo Studio no incluye Zelvo Doduzez. Vuelve a generarla con scripts/build."},
    };
    for (const Case& c : cases) {
        LauncherFixture f(c.script, std::chrono::milliseconds(10));
        EXPECT_FALSE(await(f.launcher->ensureServer())) << c.script;
        EXPECT_EQ(f.launcher->state->kind, Kind::failed);
        EXPECT_TRUE(f.launcher->state->message.startsWith(c.message)) << f.launcher->state->message.toStdString();
        EXPECT_FALSE(f.launcher->hasProcess());
    }

    LauncherFixture f(infoServer("'{}'"));
    DoduzezLauncher::Options options;
    options.resources = f.resources;
    options.logFile = f.log;
    options.port = f.port;
    options.findNode = [] { return std::optional<fs::path>(); };
    DoduzezLauncher noNode(options);
    EXPECT_FALSE(await(noNode.ensureServer()));
    EXPECT_EQ(noNode.state->message,
              "No se encontró el motor de Zelvo Doduzez. Vuelve a instalar Zelvo Studio.");
}

TEST(DoduzezLauncherServer, AServerThatEndsAtOnceFailsAtTheNextProbe) {
    LauncherFixture f("console.log('puerto ocupado'); process.exit(1);\n");
    // The port is held by a listener of this user's that counts the probes and answers none of them.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    int asked = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++asked;
            socket->abort();
            socket->deleteLater();
        }
    });
    DoduzezLauncher::Options options;
    options.resources = f.resources;
    options.logFile = f.log;
    options.libraryFolder = f.dir.path() / "videos";
    options.port = listener.serverPort();
    options.findNode = [] { return std::optional<fs::path>("/usr/bin/node"); };
    DoduzezLauncher launcher(options);
    EXPECT_FALSE(await(launcher.ensureServer()));
    EXPECT_TRUE(launcher.state->message.startsWith("El servidor de la doduzez no respondió"));
    // Far fewer than the 60 probes a silent server gets.
    EXPECT_LT(asked, DoduzezLauncher::probes / 2);
    EXPECT_NE(f.logText().find("puerto ocupado"), std::string::npos);
    // The log holds only the latest start.
    EXPECT_FALSE(await(launcher.ensureServer()));
    const std::string log = f.logText();
    EXPECT_EQ(log.find("puerto ocupado"), log.rfind("puerto ocupado"));
}

TEST(DoduzezLauncherServer, StopWhileStartingKeepsWaitingUntilTheLastProbe) {
    LauncherFixture f("setInterval(() => {}, 1000);\n", std::chrono::milliseconds(10));
    std::optional<bool> result;
    [](DoduzezLauncher* l, std::optional<bool>* out) -> QCoro::Task<> { *out = co_await l->ensureServer(); }(
        f.launcher.get(), &result);
    ASSERT_TRUE(test::waitUntil([&] { return f.launcher->hasProcess(); }));
    f.launcher->stop();
    EXPECT_EQ(f.launcher->state->kind, Kind::starting);
    EXPECT_FALSE(f.launcher->hasProcess());
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(120)));
    EXPECT_FALSE(*result);
    EXPECT_EQ(f.launcher->state->kind, Kind::failed);
}

// A start cut short by the program's quit or by the launcher's end, wherever it waits: every caller gets
// false at once, with no event loop to run it (a program that quits has none), so no coroutine stays
// suspended at exit; the launcher starts nothing afterwards.
TEST(DoduzezLauncherServer, EveryWaitOfAStartEndsWhenTheProgramQuitsOrTheLauncherGoes) {
    enum class Where { lookup, probe, pause };
    const std::vector<std::pair<Where, bool>> cases{
        {Where::lookup, false}, {Where::probe, false}, {Where::pause, false}, {Where::pause, true}};
    for (const auto& [where, quit] : cases) {
        SCOPED_TRACE(testing::Message() << "waiting at " << static_cast<int>(where) << (quit ? ", quit" : ", gone"));
        // A server that never answers, and pauses no test outlasts.
        LauncherFixture f("setInterval(() => {}, 1000);\n", std::chrono::hours(1));
        // A listener of this user's that takes the probe and never answers it.
        QTcpServer silent;
        std::promise<void> found;
        const std::shared_future<void> lookupEnds = found.get_future().share();
        struct Release {
            std::promise<void>& lookup;
            ~Release() { lookup.set_value(); }
        } const released{found};
        DoduzezLauncher::Options options;
        options.resources = f.resources;
        options.logFile = f.log;
        options.libraryFolder = f.dir.path() / "videos";
        options.port = f.port;
        options.pause = std::chrono::hours(1);
        if (where == Where::probe) {
            ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
            options.port = silent.serverPort();
        }
        options.findNode = [where, lookupEnds]() -> std::optional<fs::path> {
            if (where == Where::lookup) {
                lookupEnds.wait();
            }
            return fs::path("/usr/bin/node");
        };
        auto launcher = std::make_unique<DoduzezLauncher>(options);
        std::vector<std::optional<bool>> results(2);
        for (std::optional<bool>& result : results) {
            [](DoduzezLauncher* l, std::optional<bool>* out) -> QCoro::Task<> { *out = co_await l->ensureServer(); }(
                launcher.get(), &result);
        }
        switch (where) {
        case Where::lookup:
            ASSERT_TRUE(test::waitUntil([&] { return launcher->state->kind == Kind::starting; }, std::chrono::seconds(30)));
            break;
        case Where::probe:
            ASSERT_TRUE(test::waitUntil([&] { return silent.hasPendingConnections(); }, std::chrono::seconds(30)));
            break;
        case Where::pause:
            ASSERT_TRUE(test::waitUntil([&] { return launcher->hasProcess(); }, std::chrono::seconds(30)));
            break;
        }
        ASSERT_EQ(results, (std::vector<std::optional<bool>>(2))) << "still waiting";
        if (quit) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        } else {
            launcher.reset();
        }
        EXPECT_EQ(results, (std::vector<std::optional<bool>>(2, false)));
        if (launcher != nullptr) {
            std::optional<bool> after;
            [](DoduzezLauncher* l, std::optional<bool>* out) -> QCoro::Task<> { *out = co_await l->ensureServer(); }(
                launcher.get(), &after);
            EXPECT_EQ(after, false);
            launcher->stop();
        }
    }
}

// Answers every request on a port of its own with one fixed HTTP answer.
class FixedAnswer : public QObject {
public:
    // Answers each request after the delay.
    explicit FixedAnswer(QByteArray answer, std::chrono::milliseconds delay = {})
        : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this, delay] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, delay] {
                    if (socket->readAll().contains("\r\n\r\n")) {
                        QTimer::singleShot(delay, socket, [this, socket] {
                            socket->write(answer_);
                            socket->disconnectFromHost();
                        });
                    }
                });
            }
        });
    }
    int port() const { return server_.serverPort(); }

private:
    QByteArray answer_;
    QTcpServer server_;
};

QByteArray httpAnswer(const QByteArray& status, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(DoduzezLauncherServer, WhatAnswersOnThePortAndIsNotThisUsersBoardIsNeverAdopted) {
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray otherUid = QByteArray::number(::getuid() + 1);
    const std::vector<QByteArray> answers{
        httpAnswer("200 OK", R"({"lanAddresses":[],"usuario":)" + otherUid + "}"), // another user's board
        httpAnswer("401 Unauthorized", R"({"usuario":)" + uid + "}"),           // a board with another key
        httpAnswer("200 OK", R"({"lanAddresses":[]})"),                          // says nothing of its user
        httpAnswer("404 Not Found", "no"),                                       // another program
    };
    for (const QByteArray& answer : answers) {
        FixedAnswer server(answer);
        LauncherFixture f(infoServer(ownBoard));
        DoduzezLauncher::Options options;
        options.resources = f.resources;
        options.logFile = f.log;
        options.port = server.port();
        options.accessKey = DoduzezLauncher::newAccessKey();
        options.findNode = [&]() -> std::optional<fs::path> {
            ++f.lookups;
            return fs::path("/usr/bin/node");
        };
        DoduzezLauncher launcher(options);
        EXPECT_FALSE(await(launcher.ensureServer())) << answer.toStdString();
        EXPECT_EQ(launcher.state->kind, Kind::failed);
        EXPECT_TRUE(launcher.state->message.startsWith(QString("El puerto %1 ya lo usa otro programa").arg(server.port())))
            << launcher.state->message.toStdString();
        EXPECT_EQ(f.lookups, 0);
        EXPECT_FALSE(launcher.hasProcess());
    }

    // A taken port found only by the server itself.
    LauncherFixture f("console.error('EADDRINUSE'); process.exit(3);\n");
    EXPECT_FALSE(await(f.launcher->ensureServer()));
    EXPECT_TRUE(f.launcher->state->message.startsWith(QString("El puerto %1 ya lo usa").arg(f.port)));
}

// A busy machine can keep our own server from answering for seconds: it is still ours, and no second
// server is started on its port.
TEST(DoduzezLauncherServer, AServerOfOursThatAnswersSlowlyIsUsed) {
    FixedAnswer server(
        httpAnswer("200 OK", R"({"lanAddresses":[],"usuario":)" + QByteArray::number(::getuid()) + "}"),
        std::chrono::milliseconds(2500));
    LauncherFixture f("");
    DoduzezLauncher::Options options;
    options.resources = f.resources;
    options.logFile = f.log;
    options.port = server.port();
    options.findNode = [&]() -> std::optional<fs::path> {
        ++f.lookups;
        return fs::path("/usr/bin/node");
    };
    DoduzezLauncher launcher(options);
    EXPECT_TRUE(await(launcher.ensureServer())) << launcher.state->message.toStdString();
    EXPECT_EQ(launcher.state->kind, Kind::running);
    EXPECT_FALSE(launcher.hasProcess());
    EXPECT_EQ(f.lookups, 0);
}

// The socket tables can take a good part of a second to read on a busy machine: never on the GUI thread,
// and what they tell still decides.
TEST(DoduzezLauncherServer, ThePortsOwnersAreReadOffTheGuiThread) {
    LauncherFixture f(infoServer(ownBoard));
    DoduzezLauncher::Options options;
    options.resources = f.resources;
    options.logFile = f.log;
    options.port = f.port;
    options.accessKey = DoduzezLauncher::newAccessKey();
    options.findNode = [&]() -> std::optional<fs::path> {
        ++f.lookups;
        return fs::path("/usr/bin/node");
    };
    std::atomic<int> reads{0};
    std::atomic<int> readsOnGui{0};
    QThread* const gui = QThread::currentThread();
    options.portListeners = [&](int port) -> std::optional<std::vector<uint32_t>> {
        ++reads;
        if (QThread::currentThread() == gui) {
            ++readsOnGui;
        }
        EXPECT_EQ(port, f.port);
        return std::vector<uint32_t>{static_cast<uint32_t>(::getuid() + 1)};
    };
    DoduzezLauncher launcher(options);
    EXPECT_FALSE(await(launcher.ensureServer()));
    EXPECT_TRUE(launcher.state->message.startsWith(QString("El puerto %1 ya lo usa otro programa").arg(f.port)))
        << launcher.state->message.toStdString();
    EXPECT_EQ(f.lookups, 0);
    EXPECT_GE(reads.load(), 1);
    EXPECT_EQ(readsOnGui.load(), 0);
}

// Another user's server on the port is not asked at all, so it never learns the key, whatever it would
// answer: here it would claim to be this user's board.
TEST(DoduzezLauncherServer, AnotherUsersServerOnThePortNeverSeesTheKey) {
    if (::getuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()) {
        GTEST_SKIP() << "running a server as another user needs root and setpriv";
    }
    const int port = freePort();
    const QString script = QString("require('http').createServer((q, r) => {"
                                   " process.stdout.write(q.headers['x-clave'] || q.url.includes('clave') ? 'clave\\n' : 'pedido\\n');"
                                   " r.writeHead(200, {'Content-Type': 'application/json'});"
                                   " r.end(JSON.stringify({lanAddresses: [], usuario: %1}));"
                                   "}).listen(%2, '127.0.0.1');")
                               .arg(::getuid())
                               .arg(port);
    QProcess other;
    other.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/node", "-e", script});
    ASSERT_TRUE(test::waitUntil([&] { return !PortOwner::listeners(port).value_or(std::vector<uint32_t>{}).empty(); },
                                std::chrono::seconds(30)));
    ASSERT_EQ(get(QString("http://127.0.0.1:%1/api/info").arg(port)).first, 200); // it answers, as a board would

    LauncherFixture f(infoServer(ownBoard));
    DoduzezLauncher::Options options;
    options.resources = f.resources;
    options.logFile = f.log;
    options.port = port;
    options.accessKey = DoduzezLauncher::newAccessKey();
    options.findNode = [&]() -> std::optional<fs::path> {
        ++f.lookups;
        return fs::path("/usr/bin/node");
    };
    DoduzezLauncher launcher(options);
    EXPECT_FALSE(await(launcher.ensureServer()));
    EXPECT_TRUE(launcher.state->message.startsWith(QString("El puerto %1 ya lo usa otro programa").arg(port)))
        << launcher.state->message.toStdString();
    EXPECT_EQ(f.lookups, 0);
    other.terminate();
    other.waitForFinished(10000);
    EXPECT_EQ(other.readAllStandardOutput(), "pedido\n");
}

TEST(DoduzezLauncherServer, ARenewedKeyIsKeptAndEndsTheServerThatHadTheOldOne) {
    EXPECT_TRUE(DoduzezLauncher::isAccessKey(DoduzezLauncher::newAccessKey()));
    EXPECT_NE(DoduzezLauncher::newAccessKey(), DoduzezLauncher::newAccessKey());
    for (const QString key : {"", "abc", "ABCDEFGHJKMNPQRSTUVW", "abcdefghijkmnpqrst0l"}) {
        EXPECT_FALSE(DoduzezLauncher::isAccessKey(key)) << key.toStdString();
    }

    LauncherFixture f(infoServer(ownBoard));
    QString saved;
    int changes = 0;
    ASSERT_TRUE(await(f.launcher->ensureServer()));
    const QString old = f.launcher->accessKey();
    EXPECT_EQ(f.launcher->pageUrl("desde=app").toString(), QString("http://127.0.0.1:%1/?desde=app#clave=%2").arg(f.port).arg(old));
    QObject::connect(f.launcher.get(), &DoduzezLauncher::accessKeyChanged, [&] { ++changes; });

    // A board without a key gets one with its first server, and keeps it; a renewed one is kept too.
    LauncherFixture keyless(infoServer(ownBoard));
    DoduzezLauncher::Options options;
    options.resources = keyless.resources;
    options.logFile = keyless.log;
    options.libraryFolder = keyless.dir.path();
    options.port = keyless.port;
    options.findNode = [] { return std::optional<fs::path>("/usr/bin/node"); };
    options.saveKey = [&](const QString& key) { saved = key; };
    DoduzezLauncher keeping(options);
    EXPECT_TRUE(keeping.accessKey().isEmpty());
    ASSERT_TRUE(await(keeping.ensureServer()));
    EXPECT_TRUE(DoduzezLauncher::isAccessKey(saved));
    EXPECT_EQ(saved, keeping.accessKey());
    keeping.renewAccessKey();
    EXPECT_EQ(saved, keeping.accessKey());
    EXPECT_TRUE(DoduzezLauncher::isAccessKey(saved));

    f.launcher->renewAccessKey();
    EXPECT_EQ(changes, 1);
    EXPECT_NE(f.launcher->accessKey(), old);
    EXPECT_FALSE(f.launcher->hasProcess());
    EXPECT_TRUE(test::waitUntil([&] { return get(f.launcher->url() + "/api/info").first == 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(await(f.launcher->ensureServer()));
    EXPECT_NE(f.logText().find("key " + f.launcher->accessKey().toStdString()), std::string::npos);
}

// The teacher makes a new key and opens the board at once, while the server with the old key, slow to end,
// still holds the port and refuses the new key.
TEST(DoduzezLauncherServer, ABoardWithARenewedKeyOpensOnceTheOldServerHasEnded) {
    LauncherFixture f("import http from 'node:http';\n"
                      "process.on('SIGTERM', () => setTimeout(() => process.exit(0), 1500));\n"
                      "http.createServer((q, r) => { const ok = q.headers['x-clave'] === process.env.ACCESS_KEY;"
                      " r.writeHead(ok ? 200 : 401, {'Content-Type': 'application/json'});"
                      " r.end(JSON.stringify({lanAddresses: [], usuario: process.getuid()})); })"
                      ".listen(Number(process.env.PORT), '127.0.0.1');\n");
    ASSERT_TRUE(await(f.launcher->ensureServer()));
    f.launcher->renewAccessKey();
    EXPECT_TRUE(await(f.launcher->ensureServer())) << f.launcher->state->message.toStdString();
    EXPECT_EQ(f.launcher->state->kind, Kind::running);
}

// The real board server of the source tree, with its log in `dir`.
DoduzezLauncher::Options realServer(const fs::path& dir, int port) {
    DoduzezLauncher::Options options;
    options.resources = fs::path(ZELVO_SOURCE_RESOURCES) / "doduzez";
    options.logFile = dir / "doduzez.log";
    options.libraryFolder = dir;
    options.port = port;
    options.accessKey = DoduzezLauncher::newAccessKey();
    options.findNode = [] { return DoduzezLauncher::findNode(); };
    return options;
}

// Run only as the parent of the test below: starts the real server and waits to be killed.
TEST(DoduzezServerParent, DISABLED_RunsTheBoardUntilKilled) {
    test::TempDir dir;
    DoduzezLauncher launcher(realServer(dir.path(), qEnvironmentVariableIntValue("ZELVO_TEST_BOARD_PORT")));
    ASSERT_TRUE(await(launcher.ensureServer()));
    test::waitUntil([] { return false; }, std::chrono::seconds(120));
}

TEST(DoduzezLauncherServer, TheServerEndsWhenTheProgramIsKilled) {
    const int port = freePort();
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZELVO_TEST_BOARD_PORT", QString::number(port));
    parent.setProcessEnvironment(environment);
    parent.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=DoduzezServerParent.DISABLED_RunsTheBoardUntilKilled", "--gtest_also_run_disabled_tests"});
    const QString info = QString("http://127.0.0.1:%1/api/info").arg(port);
    ASSERT_TRUE(test::waitUntil([&] { return get(info).first == 401; }, std::chrono::seconds(60)));
    ::kill(static_cast<pid_t>(parent.processId()), SIGKILL);
    EXPECT_TRUE(parent.waitForFinished(10000));
    EXPECT_TRUE(test::waitUntil([&] { return get(info).first == 0; }, std::chrono::seconds(20)));
}

TEST(DoduzezLauncherServer, ARunningServerThatExitsIsMarkedStopped) {
    LauncherFixture f(infoServer(ownBoard));
    ASSERT_TRUE(await(f.launcher->ensureServer()));
    QProcess::execute("/bin/sh", {"-c", QString("pkill -f 'doduzez/server.mjs' -P %1 || true").arg(QCoreApplication::applicationPid())});
    EXPECT_TRUE(test::waitUntil([&] { return f.launcher->state->kind == Kind::stopped; }, std::chrono::seconds(30)));
}

} // namespace
} // namespace zelvo

namespace zelvo {
namespace {

std::pair<int, QByteArray> post(const QString& url, const QByteArray& body) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = network.post(request, body);
    test::waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(15));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return {status, answer};
}

TEST(DoduzezBoardServer, ServesThePagesAndKeepsOneCheckedBoard) {
    test::TempDir dir;
    DoduzezLauncher launcher(realServer(dir.path(), freePort()));
    const std::unique_ptr<DoduzezLauncher, void (*)(DoduzezLauncher*)> stops(&launcher, [](DoduzezLauncher* l) { l->stop(); });
    ASSERT_TRUE(launcher.isAvailable());
    ASSERT_TRUE(await(launcher.ensureServer())) << launcher.state->message.toStdString();
    const QString base = launcher.url();

    const QString key = "?clave=" + launcher.accessKey();
    const auto info = QJsonDocument::fromJson(get(base + "/api/info" + key).second).object();
    EXPECT_TRUE(info.value("lanAddresses").isArray());
    EXPECT_EQ(get(base + "/api/pizarra").first, 401);
    const auto page = get(base + "?desde=app");
    EXPECT_EQ(page.first, 200);
    EXPECT_TRUE(page.second.contains("pizarra.js"));
    EXPECT_EQ(get(base + "/pizarra.js").first, 200);
    EXPECT_NE(get(base + "/%2e%2e/server.mjs").first, 200);
    EXPECT_NE(get(base + "/..%2fserver.mjs").first, 200);

    const QByteArray stroke = R"({"id":"a1","tipo":"trazo","color":"#45D493","ancho":0.004,"puntos":[[0.1,0.2],[0.3,0.4]]})";
    EXPECT_EQ(post(base + "/api/elementos", stroke).first, 401);
    EXPECT_EQ(post(base + "/api/elementos" + key, stroke).first, 200);
    auto items = QJsonDocument::fromJson(get(base + "/api/pizarra" + key).second).object().value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).toObject().value("color").toString(), "#45D493");
    EXPECT_EQ(post(base + "/api/deshacer" + key, "{}").first, 200);
    items = QJsonDocument::fromJson(get(base + "/api/pizarra" + key).second).object().value("items").toArray();
    EXPECT_TRUE(items.isEmpty());
}

} // namespace
} // namespace zelvo
