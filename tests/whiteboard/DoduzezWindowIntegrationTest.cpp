#include "whiteboard/DoduzezWindow.h"

#include "TestSupport.h"
#include "whiteboard/DoduzezLauncher.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

namespace zelvo {
namespace {

using namespace std::chrono_literals;

std::optional<QVariant> evaluate(QWebEngineView* view, const QString& script) {
    std::optional<QVariant> result;
    view->page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    test::waitUntil([&] { return result.has_value(); }, 10s);
    return result;
}

// Stops the shared board server when a test ends, also when an assertion ends it early.
struct ServerStop {
    ~ServerStop() { DoduzezLauncher::shared().stop(); }
};

bool visibleAt(QWidget* window, double opacity) {
    return window->isVisible() && qFuzzyCompare(window->windowOpacity() + 1, opacity + 1);
}

bool mirrorPageArrived(DoduzezWindow& board) {
    return evaluate(board.mirrorPageView(), "document.body && document.body.className").value_or(QVariant()) ==
           QVariant("espejo");
}

bool interactivePageArrived(DoduzezWindow& board) {
    return evaluate(board.interactiveView(), "document.getElementById('barra') && document.getElementById('barra').hidden")
               .value_or(QVariant()) == QVariant(false);
}

// First in the file, so that the web engine starts here as it does at the program's first recording:
// its first pages sometimes stall, and the board must still show both.
TEST(DoduzezWindowOnX11, FirstRecordingShowsBothPages) {
    ASSERT_TRUE(DoduzezLauncher::shared().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board;
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    board.park();
    board.show();
    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board) && interactivePageArrived(board); }, 30s));
    board.endRecording();
}

TEST(DoduzezWindowOnX11, PreparesParksShowsAndHidesTheBoard) {
    ASSERT_TRUE(DoduzezLauncher::shared().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board;
    int fronts = 0;
    DoduzezWindow::bringBubblesToFront = [&] { ++fronts; };

    EXPECT_EQ(board.windowID(), std::nullopt);
    board.show();
    EXPECT_FALSE(board.shown);

    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    const auto id = board.windowID();
    ASSERT_TRUE(id);
    EXPECT_TRUE(visibleAt(board.mirrorWindow(), 0));
    EXPECT_TRUE(visibleAt(board.interactiveWindow(), 0));
    EXPECT_EQ(board.mirrorWindow()->geometry(), Screens::toQt(screen->visibleFrame).toAlignedRect());

    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded(); }, 30s)) << DoduzezLauncher::shared().state->message.toStdString();

    board.park();
    EXPECT_FALSE(board.mirrorWindow()->isVisible());
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    board.show();
    EXPECT_TRUE(board.shown);
    EXPECT_EQ(fronts, 1);
    EXPECT_TRUE(test::waitUntil([&] { return visibleAt(board.interactiveWindow(), 1); }, 30s));
    board.park(); // shown: stays
    EXPECT_TRUE(board.mirrorWindow()->isVisible());

    // Showing again during the fade-out keeps the board up.
    board.hide();
    test::pump(100ms);
    board.show();
    EXPECT_TRUE(test::waitUntil(
        [&] { return visibleAt(board.mirrorWindow(), 1) && visibleAt(board.interactiveWindow(), 1); }, 5s));
    test::pump(500ms); // longer than the fade-out would have lasted
    EXPECT_TRUE(visibleAt(board.mirrorWindow(), 1));
    EXPECT_TRUE(visibleAt(board.interactiveWindow(), 1));

    board.hide();
    EXPECT_TRUE(test::waitUntil([&] { return !board.mirrorWindow()->isVisible(); }, 3s));
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    // A second recording keeps the same mirror window; the end hides the board at once.
    board.prepare(*screen);
    EXPECT_EQ(board.windowID(), id);
    board.show();
    board.endRecording();
    EXPECT_FALSE(board.shown);
    EXPECT_FALSE(board.mirrorWindow()->isVisible());
    EXPECT_FALSE(board.interactiveWindow()->isVisible());

    DoduzezWindow::bringBubblesToFront = nullptr;
}

// At a recording's start the board is ordered out as soon as the capture is set up, usually while its
// pages are still on their way; showing it later must still bring both pages.
TEST(DoduzezWindowOnX11, PagesOrderedOutWhileLoadingArriveWhenTheBoardShows) {
    ASSERT_TRUE(DoduzezLauncher::shared().isAvailable());
    const ServerStop serverStop;
    DoduzezWindow board;
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);
    ASSERT_TRUE(test::waitUntil([&] { return board.isLoaded(); }, 30s)) << DoduzezLauncher::shared().state->message.toStdString();
    board.park();
    test::pump(1500ms);

    board.show();
    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board); }, 30s));
    EXPECT_TRUE(test::waitUntil([&] { return interactivePageArrived(board); }, 30s));

    board.endRecording();
}

// A board server on the launcher's port that leaves the first requests for the mirror page unanswered.
class StallingServer : public QObject {
public:
    int mirrorRequests = 0;
    int unanswered = 1;

    bool listen(int port) {
        // The previous test's server may still be letting the port go.
        return test::waitUntil([&] { return server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port)); }, 10s);
    }

    StallingServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }

private:
    void answer(QTcpSocket* socket) {
        const QByteArray request = socket->peek(socket->bytesAvailable());
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        socket->readAll();
        const QByteArray target = request.split(' ').value(1);
        QByteArray type = "text/html";
        QByteArray body;
        if (target.startsWith("/api/info")) {
            type = "application/json";
            body = R"({"lanAddresses":[]})";
        } else if (target.contains("vista=espejo")) {
            if (++mirrorRequests <= unanswered) {
                return; // left without an answer, the connection open
            }
            body = "<body class=espejo></body>";
        } else if (target.contains("desde=app")) {
            body = "<body><div id=barra></div></body>";
        }
        const QByteArray status = body.isEmpty() ? "404 Not Found" : "200 OK";
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
};

TEST(DoduzezWindowOnX11, PageThatStallsOnScreenIsAskedForAgain) {
    StallingServer server;
    ASSERT_TRUE(server.listen(DoduzezLauncher::shared().port()));
    DoduzezWindow board;
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);

    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board); }, 30s));
    EXPECT_GE(server.mirrorRequests, 2);
    EXPECT_TRUE(interactivePageArrived(board));
    EXPECT_TRUE(board.isLoaded());
    board.endRecording();
}

TEST(DoduzezWindowOnX11, PageThatNeverArrivesIsAskedForAgainAtTheNextShow) {
    StallingServer server;
    server.unanswered = 1000;
    ASSERT_TRUE(server.listen(DoduzezLauncher::shared().port()));
    DoduzezWindow board;
    const auto screen = Screens::main();
    ASSERT_TRUE(screen);
    board.prepare(*screen);

    // The retries are bounded; then the board counts as not loaded, as after a failed page.
    ASSERT_TRUE(test::waitUntil([&] { return server.mirrorRequests > 0; }, 30s));
    EXPECT_TRUE(test::waitUntil([&] { return !board.isLoaded(); }, 90s));
    const int asked = server.mirrorRequests;
    EXPECT_GE(asked, 2);
    EXPECT_LE(asked, 6);
    test::pump(6s);
    EXPECT_EQ(server.mirrorRequests, asked);

    server.unanswered = 0;
    board.show();
    EXPECT_TRUE(test::waitUntil([&] { return mirrorPageArrived(board) && interactivePageArrived(board); }, 30s));
    board.endRecording();
}

} // namespace
} // namespace zelvo
